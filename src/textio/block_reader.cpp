#include "textio/block_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "rules/format.h"

namespace trovek {

BlockReader::BlockReader(ByteSource& source, std::size_t blockSize, AlignedBytes storage)
    : source_(source), blockSize_(std::max<std::size_t>(blockSize, 1)), buffer_(std::move(storage)) {}

BlockReader::~BlockReader() {
    if (!holdsLongLine_) return;
    begin_ = end_ = 0;  // nothing kept: nothing to allocate
    endLongLine();
}

AlignedBytes BlockReader::takeStorage() noexcept {
    begin_ = end_ = 0;
    ended_ = true;
    checkPending_ = false;
    if (holdsLongLine_) endLongLine();
    return std::move(buffer_);
}

namespace {

// Where `kept` bytes start so that they end on a page boundary, and the next
// block read behind them lands on one.
std::size_t alignedFront(std::size_t kept) noexcept { return (kPageAlignment - kept % kPageAlignment) % kPageAlignment; }

}  // namespace

void BlockReader::startLongLine() {
    if (turn_ != nullptr) turn_->awaitTurn();
    LongLinePermit::take();
    holdsLongLine_ = true;
}

void BlockReader::endLongLine() {
    // The line's memory goes before the permit does, so that the next
    // holder's comes after it.
    if (buffer_.size() > kLongLine) {
        const std::size_t kept = end_ - begin_;
        const std::size_t front = alignedFront(kept);
        AlignedBytes smaller;
        if (kept != 0) {
            smaller = AlignedBytes(front + kept + kPageAlignment + blockSize_ + kPadding);
            std::memcpy(smaller.data() + front, buffer_.data() + begin_, kept);
        }
        buffer_.swap(smaller);
        begin_ = kept != 0 ? front : 0;
        end_ = begin_ + kept;
    }
    holdsLongLine_ = false;
    LongLinePermit::giveBack();
}

std::string_view BlockReader::handOver(std::size_t count, AlignedBytes& storage) {
    const std::size_t from = begin_;
    moveInto(storage, from + count);
    return {storage.data() + from, count};
}

void BlockReader::readInto(AlignedBytes& storage) {
    // More than a page is a long line on its way: copying it again for every
    // piece would cost more than the cache saves.
    if (end_ - begin_ <= kPageAlignment) moveInto(storage, begin_);
}

void BlockReader::moveInto(AlignedBytes& storage, std::size_t from) {
    const std::size_t kept = end_ - from;
    const std::size_t front = alignedFront(kept);
    // A page to spare, so that storage that changes hands keeps fitting
    // whatever part of a line (up to a page) is left over each time.
    if (storage.size() < front + kept + blockSize_ + kPadding)
        storage = AlignedBytes(front + kept + kPageAlignment + blockSize_ + kPadding);
    if (kept != 0) std::memcpy(storage.data() + front, buffer_.data() + from, kept);
    buffer_.swap(storage);
    begin_ = front;
    end_ = front + kept;
}

void BlockReader::makeRoom() {
    // Keep the unconsumed bytes just before a page boundary, so that the next
    // block of a file lands on one; grow only when they leave less than a
    // block free, so a long line costs amortised linear time.
    const std::size_t kept = end_ - begin_;
    // No more than a block is left of the long line: it has been converted.
    if (holdsLongLine_ && kept <= blockSize_) endLongLine();
    const std::size_t front = alignedFront(kept);
    if (buffer_.size() < front + kept + blockSize_ + kPadding) {
        const std::size_t size = std::max(2 * buffer_.size(), front + kept + blockSize_ + kPadding);
        if (size > kLongLine && !holdsLongLine_) startLongLine();
        AlignedBytes larger(size);
        if (kept != 0) std::memcpy(larger.data() + front, buffer_.data() + begin_, kept);
        buffer_.swap(larger);
    } else if (begin_ == front) {
        return;
    } else if (!source_.isRegularFile() && buffer_.size() - end_ >= blockSize_ + kPadding) {
        // A pipe's or memory's short reads go behind the bytes while a block
        // still fits: moved for every read, a line that comes in many small
        // reads would cost time quadratic in its length.
        return;
    } else {
        std::memmove(buffer_.data() + front, buffer_.data() + begin_, kept);
    }
    begin_ = front;
    end_ = front + kept;
}

void BlockReader::readRestForItsCheck() {
    checkPending_ = false;
    makeRoom();
    // Behind the bytes not yet consumed, which stay as they are.
    while (source_.readSome(buffer_.data() + end_, blockSize_) != 0) {
    }
}

bool BlockReader::refill() {
    if (ended_) {
        if (checkPending_) readRestForItsCheck();
        return false;
    }
    makeRoom();
    // Whole blocks keep file reads aligned, which the kernel copies fastest.
    const std::size_t count = source_.readSome(buffer_.data() + end_, blockSize_);
    if (count == 0) {
        ended_ = true;
        return false;
    }
    const char* fresh = buffer_.data() + end_;
    if (const void* stop = std::memchr(fresh, kEndOfText, count)) {
        ended_ = sawEndOfText_ = true;
        checkPending_ = source_.checkedAtItsEnd();
        const auto before = static_cast<std::size_t>(static_cast<const char*>(stop) - fresh);
        end_ += before;
        return before != 0 || checkPending_;
    }
    end_ += count;
    return true;
}

}  // namespace trovek
