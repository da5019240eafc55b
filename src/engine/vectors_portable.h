// The vector operations one byte at a time, for processors without the vector
// builds: a kernel set like the others, which the tests hold to the reference
// too. It classifies by the rules' own functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_masks.h"
#include "rules/csv_field.h"
#include "rules/format.h"
#include "rules/quote_machine.h"

namespace trovek::kernel {

struct PortableVectors {
    static constexpr int kWidth = kStride;
    static constexpr bool kCompacts = false;

    static ByteMasks classify(const char* at) noexcept {
        ByteMasks m{};
        for (int i = 0; i < kWidth; ++i) {
            const char byte = at[i];
            const std::uint64_t bit = std::uint64_t{1} << i;
            const ByteClass cls = trovek::classify(byte);
            if (isLineEnd(byte)) m.lineEnd |= bit;
            if (byte == kCR) m.cr |= bit;
            if (byte == kCommentMarker) m.comment |= bit;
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
            destination[i] = byte == kFieldSeparator ? separatorBecomes : renderedByte(byte);
        }
        return comma;
    }

    static void copyPlain(const char* source, std::size_t length, char* destination) noexcept {
        for (std::size_t i = 0; i < length; ++i)
            destination[i] = source[i] == kFieldSeparator ? kCsvSeparator : source[i];
    }
};

}  // namespace trovek::kernel
