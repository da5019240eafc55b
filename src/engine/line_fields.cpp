#include "engine/line_fields.h"

#include "engine/line_fields_loop.h"
#include "linereader/line_reader.h"
#include "tokenizer/fields.h"

#if defined(__SSE2__)
#include "engine/vectors_sse2.h"
#endif

namespace trovek {

void QuotedFields::start(std::string_view line) noexcept {
    line_ = line;
    fields_.clear();
    fieldStart_ = 0;
    open_ = QuotedField::kUnclosed;
    settled_ = false;
    malformed_ = false;
}

void QuotedFields::survivor(std::size_t at) {
    if (open_ != QuotedField::kUnclosed) {
        // It closes the open field, which must then end the line or be followed by FS.
        fields_.push_back({open_, at});
        open_ = QuotedField::kUnclosed;
        const std::size_t next = fields::skipSpace(line_, at + 1, line_.size());
        if (next == line_.size())
            settled_ = true;
        else if (line_[next] != kFieldSeparator)
            settled_ = malformed_ = true;
        else
            fieldStart_ = next + 1;
        return;
    }
    // It opens a field when nothing but white space stands between the
    // field's start and it; otherwise it is text of a bare field.
    const std::size_t before = fields::trimBack(line_, fieldStart_, at);
    if (before == fieldStart_ || line_[before - 1] == kFieldSeparator) open_ = at;
}

void QuotedFields::finish() {
    if (open_ == QuotedField::kUnclosed) return;
    fields_.push_back({open_, QuotedField::kUnclosed});
    open_ = QuotedField::kUnclosed;
}

// Out of line, so that the vector's growth is compiled once, for the baseline processor.
void fields::QuotePositions::survivor(std::size_t at) { positions_.push_back(at); }

namespace {

// One byte at a time: for processors without the vectors below, and a build
// the tests hold to the reference like the others.
struct PortableVectors {
    static constexpr int kWidth = 64;

    static scan::ByteMasks classify(const char* at) noexcept {
        scan::ByteMasks m{};
        for (int i = 0; i < kWidth; ++i) {
            const char byte = at[i];
            const std::uint64_t bit = std::uint64_t{1} << i;
            const ByteClass cls = trovek::classify(byte);
            if (byte == '\n' || byte == '\r') m.lineEnd |= bit;
            if (byte == kFieldSeparator) m.separator |= bit;
            if (cls == ByteClass::Quote) m.quote |= bit;
            if (cls == ByteClass::Comma) m.comma |= bit;
            if (isFieldSpace(byte)) m.space |= bit;
            if (cls == ByteClass::Blank) m.blank |= bit;
            if (cls == ByteClass::Reset) m.reset |= bit;
        }
        return m;
    }

    static bool copyRendered(const char* source, std::size_t length, char* destination, char separatorBecomes) noexcept {
        bool comma = false;
        for (std::size_t i = 0; i < length; ++i) {
            const char byte = source[i];
            comma |= byte == kCsvSeparator;
            destination[i] = byte == kFieldSeparator ? separatorBecomes : byte == '"' ? '\'' : byte;
        }
        return comma;
    }
};

constexpr LineFieldsBuild kPortable = {"portable", fields::writeLineFields<PortableVectors>,
                                       fields::listSurvivingQuotes<PortableVectors>};

}  // namespace

#if defined(__SSE2__)

// Built for AVX2 in a file of its own, where the build targets x86-64.
extern const LineFieldsBuild kLineFieldsAvx2;

std::vector<LineFieldsBuild> supportedLineFields() {
    constexpr LineFieldsBuild kSse2 = {"SSE2", fields::writeLineFields<scan::Sse2Vectors>,
                                       fields::listSurvivingQuotes<scan::Sse2Vectors>};
    if (scan::processorHasAvx2()) return {kPortable, kSse2, kLineFieldsAvx2};
    return {kPortable, kSse2};
}

#else

std::vector<LineFieldsBuild> supportedLineFields() { return {kPortable}; }

#endif

namespace {

LineFieldsFunction activeLineFields = supportedLineFields().back().writeLineFields;

}  // namespace

LineOutcome writeLineFields(std::string_view line, OutputBuffer& output, QuotedFields& quoted) {
    return activeLineFields(line, output, quoted);
}

void useLineFields(LineFieldsFunction function) noexcept { activeLineFields = function; }

}  // namespace trovek
