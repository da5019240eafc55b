// Lines longer than a few MiB, held in memory by one reader at a time.
//
// A reader holds a whole line in its block, and a converter its record, so a
// line costs about twice its length, and a line of a gigabyte on each of an
// archive's threads would cost that many times over. A block that must grow
// past kLongLine for a line takes the process's one long-line permit first,
// waiting while another reader holds it, and gives it back once the line has
// been converted and its memory freed (textio/block_reader.h): memory then
// stays within a few MiB a thread and one long line's cost, however many
// threads read long lines.
//
// A reader that holds the permit must be able to finish its line without
// waiting for another thread, or the two could wait for each other: a
// LongLineTurn, given to the reader, waits first for the moment it can.
#pragma once

#include <cstddef>

namespace trovek {

// The largest block a reader holds without the permit.
inline constexpr std::size_t kLongLine = 4 * 1024 * 1024;

// Called on a reader's thread before it waits for the permit; returns once
// the reader can finish a line without waiting for another thread. Throws
// what ends the conversion.
class LongLineTurn {
public:
    virtual ~LongLineTurn() = default;
    virtual void awaitTurn() = 0;
};

// The process's one permit. A waiting thread waits on a condition, where a
// signal may be handled; the readers that wait for it do so at a safe point.
class LongLinePermit {
public:
    static void take();
    static void giveBack() noexcept;
    // Whether a reader holds it now, for tests.
    static bool held() noexcept;
};

}  // namespace trovek
