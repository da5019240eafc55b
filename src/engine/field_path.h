// The field path: how a line that is not plain becomes at most one record.
// The same record, and the same verdict on malformed lines, that quote
// normalisation by the line reader followed by the tokenizer gives.
//
// The line is read twice, a stride at a time as bit masks. The first pass
// (surviving_quotes.h) finds the double quotes that survive normalisation;
// lines without a double quote skip it. The second pass (write_record.h)
// writes the record straight into the output buffer.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/field_edges.h"
#include "engine/line_scan.h"
#include "engine/quoted_fields.h"
#include "engine/surviving_quotes.h"
#include "engine/write_record.h"
#include "rules/format.h"
#include "textio/output.h"

namespace trovek::kernel {

// Internal linkage, for the reason field_edges.h gives.
namespace {

// Writes the record of a line that is plain but for its quotes and holds no
// comma or reset (LineScan::onlyQuotes), with neither pass. Only a quote at
// the line's first byte opens a field (see plain_lines.h). Without one, the
// record is the line with FS made commas and quotes apostrophes, as in a memo
// that quotes a word. With one, the whole line is that field: without commas
// and resets a quoted field lasts to the line end (rules/quote_groups.h),
// where it closes only in QuoteSeen, that is when the last byte
// (never a blank here) is a quote, the first of a pair, which an even number
// of quotes in all says.
template <class Vectors>
LineOutcome writeLineWithoutCommas(std::string_view line, bool oddQuotes, OutputBuffer& output) {
    if (line.front() != kQuote) {
        copyRun<Vectors>(line, 0, line.size(), output);
    } else {
        const std::size_t end = line.back() == kQuote && !oddQuotes ? line.size() - 1 : line.size();
        const std::size_t textStart = skipSpace(line, 1, end);
        if (isCommentField(line.substr(textStart, end - textStart))) return LineOutcome::Skipped;
        writeField<Vectors>(line.substr(textStart, trimBack(line, textStart, end) - textStart), output);
    }
    output.endRecord();
    return LineOutcome::Written;
}

// Converts `line` (line end removed) into at most one CSV record in `output`,
// helped by what the line scan found (`scan`). Reads whole strides: may look
// at up to 63 bytes past the line, which must be readable.
template <class Vectors>
LineOutcome writeLineFields(std::string_view line, OutputBuffer& output, QuotedFields& quoted, const LineScan& scan) {
    if (scan.onlyQuotes) return writeLineWithoutCommas<Vectors>(line, scan.oddQuotes, output);
    const std::size_t first = skipSpace(line, 0, line.size());
    if (first == line.size()) return LineOutcome::Skipped;
    quoted.start(line);
    if (const std::size_t quote = line.find(kQuote, first); quote != std::string_view::npos)
        findSurvivingQuotes<Vectors>(line, quote, quoted);
    quoted.finish();
    if (quoted.malformed()) return LineOutcome::Malformed;
    if (isComment(line, first, quoted.fields())) return LineOutcome::Skipped;
    writeRecord<Vectors>(line, quoted.fields(), output);
    return LineOutcome::Written;
}

}  // namespace
}  // namespace trovek::kernel
