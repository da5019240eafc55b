// Filings that convert at once, each on its own thread, their rows taken by
// the tables in run order all the same.
//
// The filing first in run order still converting (the head) hands its rows
// straight on. Every later one holds its rows until it becomes the head,
// and waits while the rows all of them hold pass the run's bound: since
// filings start in run order, the head is always converting and never
// waits, so the run always moves on, and the rows held stay within the
// bound (and a piece more for each filing converting at once).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>

#include "engine/table_rows.h"
#include "textio/long_lines.h"

namespace trovek {

// Thrown to a filing's thread when the run ended on another thread's
// failure: its rows are no longer wanted.
struct RunAbandoned {};

class RunOrder {
public:
    static constexpr std::size_t kHeldPerLane = 4 * 1024 * 1024;

    // `jobs` filings, numbered in run order, whose rows go to `tables`, on
    // `lanes` threads.
    RunOrder(TableSink& tables, std::size_t jobs, unsigned lanes);

    // Filing `job`'s rows, one piece after another. A long line waits until
    // the filing is the head (textio/long_lines.h): a filing that holds its
    // rows may wait for the head, which may wait for the long-line permit.
    class Rows final : public TableSink, public LongLineTurn {
    public:
        Rows(RunOrder& order, std::size_t job) : order_(order), job_(job) {}
        void take(PieceRows& rows) override { order_.take(job_, rows); }
        void awaitTurn() override { order_.awaitHead(job_); }

    private:
        RunOrder& order_;
        std::size_t job_;
    };

    // Filing `job` has given all its rows (its last take() returned, or it
    // ended on a fault of its own). Throws what taking rows threw, or
    // RunAbandoned.
    void finished(std::size_t job);

    // Ends the run for every filing after `failure` on one of them.
    void abandon() noexcept;

private:
    struct Held {
        std::vector<PieceRows> pieces;
        std::size_t bytes = 0;
        bool done = false;
    };

    void take(std::size_t job, PieceRows& rows);
    // Returns once `job` is the head; throws RunAbandoned.
    void awaitHead(std::size_t job);
    // Keeps a copy of rows of `job`, not the head, until it is; waits while
    // the rows held pass the bound.
    void hold(std::size_t job, PieceRows rows, std::unique_lock<std::mutex>& lock);
    // Hands on what the head, `job`, holds; called on the head's thread.
    void handOnHeld(std::size_t job, std::unique_lock<std::mutex>& lock);

    TableSink& tables_;
    std::mutex lock_;
    std::condition_variable turn_;
    std::vector<Held> held_;
    const std::size_t bound_;
    std::size_t heldBytes_ = 0;  // the bytes of rows every filing holds
    std::size_t head_ = 0;
    bool handingOn_ = false;  // a thread is handing on the head's held rows
    bool abandoned_ = false;
};

}  // namespace trovek
