#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "driver/run_order.h"

namespace trovek {
namespace {

// What the tables were handed, piece by piece.
class Recorder final : public TableSink {
public:
    explicit Recorder(std::string failAt = {}) : failAt_(std::move(failAt)) {}
    void take(PieceRows& rows) override {
        const std::string piece(rows.kinds()[0].rows());
        if (piece == failAt_) throw std::runtime_error("no room");
        taken.push_back(piece.substr(0, piece.find(' ')));
    }
    std::vector<std::string> taken;  // written by one thread at a time, read after

private:
    std::string failAt_;
};

// A piece of `bytes` bytes that names its filing and its number.
void fill(PieceRows& rows, std::size_t job, std::size_t piece, std::size_t bytes) {
    rows.clear();
    KindRows& kind = rows.add("A", "A", 1);
    std::string text = std::to_string(job) + "/" + std::to_string(piece) + " ";
    text.resize(std::max(bytes, text.size()), 'x');
    std::memcpy(kind.reserve(text.size()), text.data(), text.size());
    kind.used = text.size();
}

struct Filings {
    std::size_t jobs, pieces, bytes;
    unsigned lanes;
};

// Runs `run`'s filings on its lanes, each taking the next filing in run
// order, as the job runner does; returns whether any lane saw a failure.
bool convert(RunOrder& order, const Filings& run) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> lanes;
    for (unsigned lane = 0; lane < run.lanes; ++lane) {
        lanes.emplace_back([&, lane] {
            std::minstd_rand random(lane);
            PieceRows rows;
            for (std::size_t job; (job = next.fetch_add(1)) < run.jobs;) {
                try {
                    RunOrder::Rows sink(order, job);
                    for (std::size_t piece = 0; piece < run.pieces; ++piece) {
                        fill(rows, job, piece, run.bytes);
                        if (random() % 4 == 0) std::this_thread::yield();
                        sink.take(rows);
                    }
                    order.finished(job);
                } catch (const RunAbandoned&) {
                    failed = true;
                } catch (const std::runtime_error&) {
                    failed = true;
                    order.abandon();
                }
            }
        });
    }
    for (std::thread& lane : lanes) lane.join();
    return failed;
}

TEST(RunOrder, RowsReachTheTablesInRunOrderWhateverTheTiming) {
    // Small pieces, and pieces large enough that filings after the head
    // hold their limit and wait.
    for (const Filings run : {Filings{40, 30, 16, 4}, Filings{12, 12, RunOrder::kHeldPerLane / 2, 3}, Filings{5, 3, 16, 8}}) {
        Recorder tables;
        RunOrder order(tables, run.jobs, run.lanes);
        EXPECT_FALSE(convert(order, run));
        std::vector<std::string> expected;
        for (std::size_t job = 0; job < run.jobs; ++job)
            for (std::size_t piece = 0; piece < run.pieces; ++piece)
                expected.push_back(std::to_string(job) + "/" + std::to_string(piece));
        EXPECT_EQ(tables.taken, expected) << run.jobs << " filings on " << run.lanes << " lanes";
    }
}

TEST(RunOrder, AFailureEndsEveryFiling) {
    Recorder tables("3/2 " + std::string(12, 'x'));
    RunOrder order(tables, 20, 4);
    EXPECT_TRUE(convert(order, Filings{20, 5, 16, 4}));
    ASSERT_EQ(tables.taken.size(), 3 * 5 + 2);
    EXPECT_EQ(tables.taken.back(), "3/1");
}

// The second filing holds a piece while the first converts, then waits long
// for input (a stalled pipe, say): its piece reaches the tables as the first
// ends, not with its own next rows.
TEST(RunOrder, ANewHeadsHeldRowsGoOnWhileItWaitsForInput) {
    struct Counter final : TableSink {
        std::atomic<int> taken{0};
        void take(PieceRows&) override { ++taken; }
    } tables;
    RunOrder order(tables, 2, 2);
    std::promise<void> held, resume;
    std::thread second([&] {
        PieceRows rows;
        fill(rows, 1, 0, 16);
        RunOrder::Rows(order, 1).take(rows);  // held: the first filing is the head
        held.set_value();
        resume.get_future().wait();
        order.finished(1);
    });
    held.get_future().wait();
    PieceRows rows;
    fill(rows, 0, 0, 16);
    RunOrder::Rows(order, 0).take(rows);
    order.finished(0);
    EXPECT_EQ(tables.taken, 2);
    resume.set_value();
    second.join();
    EXPECT_EQ(tables.taken, 2);
}

}  // namespace
}  // namespace trovek
