#include "support/inflate_outcome.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "support/memory_source.h"
#include "textio/file_error.h"
#include "textio/gzip_source.h"

namespace trovek {
namespace {

InflateEnd classify(const std::string& message) {
    const auto has = [&](const char* words) { return message.find(words) != std::string::npos; };
    if (has("cut short")) return InflateEnd::cutShort;
    if (has("CRC does not match")) return InflateEnd::wrongCrc;
    if (has("length does not match")) return InflateEnd::wrongLength;
    if (has("trailing junk")) return InflateEnd::trailingJunk;
    return InflateEnd::corrupt;
}

}  // namespace

const char* inflateEndName(InflateEnd end) noexcept {
    switch (end) {
    case InflateEnd::whole: return "whole";
    case InflateEnd::cutShort: return "cut short";
    case InflateEnd::corrupt: return "corrupt";
    case InflateEnd::wrongCrc: return "wrong CRC";
    case InflateEnd::wrongLength: return "wrong length";
    case InflateEnd::trailingJunk: return "trailing junk";
    case InflateEnd::overBudget: return "over budget";
    }
    return "?";
}

InflateOutcome inflateRaw(InflateBackEnd backEnd, std::string_view compressed, std::size_t readSize,
                          std::size_t capacity, std::size_t budget) {
    const std::unique_ptr<Inflater> inflater = makeInflater(backEnd);
    std::vector<char> buffer(capacity);
    InflateOutcome outcome;
    outcome.inputSize = compressed.size();
    std::size_t given = 0;
    for (;;) {
        if (inflater->inputLeft() == 0 && given < compressed.size()) {
            const std::size_t count = std::min(readSize, compressed.size() - given);
            inflater->give(compressed.data() + given, count);
            given += count;
        }
        const auto [status, produced] = inflater->inflate(buffer.data(), capacity);
        outcome.bytes.append(buffer.data(), produced);
        if (status == InflateStatus::memory) throw std::bad_alloc();
        if (status == InflateStatus::streamEnd) {
            outcome.consumed = inflater->consumed();
            return outcome;
        }
        if (status == InflateStatus::corrupt) {
            outcome.end = InflateEnd::corrupt;
            outcome.message = inflater->fault();
            outcome.faultAt = inflater->consumed();
            return outcome;
        }
        if (outcome.bytes.size() >= budget) {
            outcome.bytes.resize(budget);
            outcome.end = InflateEnd::overBudget;
            return outcome;
        }
        if (status == InflateStatus::needsInput && given == compressed.size()) {
            outcome.end = InflateEnd::cutShort;
            return outcome;
        }
    }
}

InflateOutcome gunzip(InflateBackEnd backEnd, std::string_view file, std::size_t readSize, std::size_t bufferSize,
                      std::size_t budget) {
    MemorySource input(file, readSize);
    GzipSource source(input, "x.gz", bufferSize, backEnd);
    std::vector<char> buffer(4096);
    InflateOutcome outcome;
    outcome.inputSize = file.size();
    try {
        while (const std::size_t count = source.readSome(buffer.data(), buffer.size())) {
            outcome.bytes.append(buffer.data(), count);
            if (outcome.bytes.size() >= budget) {
                outcome.bytes.resize(budget);
                outcome.end = InflateEnd::overBudget;
                return outcome;
            }
        }
    } catch (const FileError& error) {
        outcome.message = error.message();
        outcome.end = classify(outcome.message);
        if (outcome.end == InflateEnd::corrupt) {
            const std::size_t at = outcome.message.find("at byte ");
            if (at != std::string::npos) outcome.faultAt = std::stoull(outcome.message.substr(at + 8));
        }
    }
    return outcome;
}

bool agrees(const InflateOutcome& got, const InflateOutcome& oracle, std::string* why) {
    const auto differ = [&](std::string what) {
        if (why != nullptr) *why = std::move(what);
        return false;
    };
    const auto prefixes = [&] {
        const std::size_t common = std::min(got.bytes.size(), oracle.bytes.size());
        return got.bytes.compare(0, common, oracle.bytes, 0, common) == 0 ? true
                                                                          : differ("other bytes before the fault");
    };
    // zlib refuses a dynamic block whose codes are incomplete, ISA-L decodes
    // it: ISA-L then ends as the bytes it made of it lead, most often at the
    // gzip trailer's CRC or length (a zip member's CRC or size, the same).
    const bool codeSetRefused = oracle.end == InflateEnd::corrupt &&
                                (oracle.message.find("lengths set") != std::string::npos ||
                                 oracle.message.find("distances set") != std::string::npos);
    if (codeSetRefused) return prefixes();
    constexpr std::uint64_t kLongestBlockHeader = 328;
    const auto corruptNearTheEnd = [&](const InflateOutcome& corrupt, const InflateOutcome& cutShort) {
        return corrupt.end == InflateEnd::corrupt && cutShort.end == InflateEnd::cutShort &&
               corrupt.faultAt + kLongestBlockHeader >= corrupt.inputSize;
    };
    if (corruptNearTheEnd(oracle, got) || corruptNearTheEnd(got, oracle)) return prefixes();
    if (got.end != oracle.end)
        return differ(std::string("ends ") + inflateEndName(got.end) + ", zlib's " + inflateEndName(oracle.end));
    if (got.consumed != oracle.consumed)
        return differ("takes " + std::to_string(got.consumed) + " bytes, zlib " + std::to_string(oracle.consumed));
    // Corrupt: one may notice it a few bytes after the other, and words it
    // otherwise. Cut short: ISA-L may hold back the last few bytes, which
    // need bits past the end to be told apart.
    if (oracle.end == InflateEnd::corrupt) return prefixes();
    if (oracle.end == InflateEnd::cutShort && !prefixes()) return false;
    if (oracle.end != InflateEnd::cutShort && got.bytes != oracle.bytes)
        return differ(std::to_string(got.bytes.size()) + " bytes, zlib's " + std::to_string(oracle.bytes.size()));
    if (got.message != oracle.message) return differ("says \"" + got.message + "\", zlib \"" + oracle.message + "\"");
    return true;
}

}  // namespace trovek
