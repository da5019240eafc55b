#include "driver/filings.h"

#include "driver/messages.h"
#include "textio/gzip_source.h"
#include "textio/native_file.h"

namespace trovek {
namespace {

InputFile openInput(const std::string& path) {
    if (path == kStandardStream) return InputFile(native::kStandardInput, std::string(kStandardInputName));
    return InputFile(path);
}

}  // namespace

NamedInput::NamedInput(const std::string& path) : file_(openInput(path)), kind_(recogniseInput(file_)) {}

Filing NamedInput::whole() {
    InputFile& file = file_;
    if (kind_ == InputKind::gzip)
        return {file.name(), std::nullopt,
                [&file] { return std::make_unique<GzipSource>(file, file.name()); }};
    return {file.name(), file.size(), [&file] { return std::make_unique<BorrowedSource>(file); }};
}

const std::vector<ZipMember>& NamedInput::members() {
    if (!bytes_) {
        bytes_.emplace(file_);
        members_ = readZipDirectory(*bytes_, file_.name());
    }
    return members_;
}

Filing NamedInput::member(std::size_t index) {
    const ZipMember& member = members()[index];
    const RandomAccessBytes& bytes = *bytes_;
    std::string label = memberLabel(index);
    return {label, member.size, [&bytes, &member, label] {
                return std::make_unique<ZipMemberSource>(bytes, member, label);
            }};
}

std::optional<ByteSpan> NamedInput::memberSpan(std::size_t index) {
    const ZipMember& member = members()[index];
    return trovek::memberSpan(*bytes_, member);
}

std::string NamedInput::memberLabel(std::size_t index) const {
    return quotedName(file_.name()) + ": " + quotedName(members_[index].name);
}

}  // namespace trovek
