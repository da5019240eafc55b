#include "textio/output.h"

#include <cerrno>

#include "textio/file_error.h"
#include "textio/native_path.h"

namespace trovek {

void OutputFile::Closer::operator()(std::FILE* file) const noexcept { std::fclose(file); }

OutputFile::OutputFile(const std::string& path) : path_(path) {
    errno = 0;
    file_.reset(openNative(path, "wb"));
    if (!file_) throw FileError(path_, lastSystemError());
    // Writes arrive in large blocks already; no second buffer behind them.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

void OutputFile::write(std::string_view bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
        throw FileError(path_, lastSystemError());
}

void OutputFile::close() {
    errno = 0;
    if (std::fclose(file_.release()) != 0) throw FileError(path_, lastSystemError());
}

OutputBuffer::OutputBuffer(ByteSink& sink) : sink_(sink) { pending_.reserve(2 * kFlushThreshold); }

void OutputBuffer::flush() {
    if (pending_.empty()) return;
    sink_.write(pending_);
    pending_.clear();
    recordStart_ = 0;
}

}  // namespace trovek
