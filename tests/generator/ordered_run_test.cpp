// The ordered run that the generators' parallel runs are built on, with
// items of its own: every item is done and taken back once, in input order,
// with at most a window of them on their way; the first take-back that ends
// the run (a result, or storage running out) ends it on every number of
// jobs, wherever the reading side waits.
#include "generator/ordered_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using korval::kOrderedRunGoesOn;
using korval::OrderedRun;

struct Item {
    std::uint64_t number = 0;
    std::uint64_t done_as = 0;  // what the work made of the number
    std::size_t worker = 0;
};

constexpr std::uint64_t work_of(std::uint64_t n) { return n * 2654435761u + 7; }

// What a run saw.
struct Seen {
    std::vector<std::uint64_t> taken_back;  // numbers in the order taken back
    std::vector<std::uint64_t> failed;      // numbers whose take-back threw
    std::atomic<std::uint64_t> taken_count{0};
    std::atomic<std::uint64_t> most_in_flight{0};
    std::atomic<bool> bad_work{false};
    std::atomic<bool> bad_worker{false};
};

// A run of `count` items on `jobs` jobs; the take-back of item `end_at`
// gives `end_with` (or throws when `throw_at_end`), none when end_at is past
// the items. `read_then` is called by the reading side after it committed
// every item (to wait there, say).
struct Case {
    std::size_t jobs;
    std::size_t window;
    std::uint64_t count;
    std::uint64_t end_at;
    bool throw_at_end;
};

std::int32_t run_case(const Case& c, Seen& seen, const std::function<void()>& read_then = {},
                      const std::function<void()>& interrupt = {}) {
    constexpr std::int32_t kEnded = 42;
    constexpr std::int32_t kFailed = 43;
    OrderedRun<Item> run(c.jobs, c.window, 4,
                         OrderedRun<Item>::Stages{
                             .work =
                                 [&](std::size_t worker, Item& item) {
                                     if (worker >= c.jobs) seen.bad_worker = true;
                                     item.done_as = work_of(item.number);
                                     item.worker = worker;
                                 },
                             .take_back =
                                 [&](Item& item) -> std::int32_t {
                                     if (item.done_as != work_of(item.number)) seen.bad_work = true;
                                     if (item.number == c.end_at && c.throw_at_end) throw std::bad_alloc();
                                     seen.taken_back.push_back(item.number);
                                     seen.taken_count.store(seen.taken_back.size());
                                     return item.number == c.end_at ? kEnded : kOrderedRunGoesOn;
                                 },
                             .failed =
                                 [&](Item& item) {
                                     seen.failed.push_back(item.number);
                                     return kFailed;
                                 },
                             .interrupt_reading = interrupt,
                             .ahead_of_work = {},
                             .ahead_of_take_back = {},
                             .ahead_of_filling = {},
                         });
    return run.run([&](OrderedRun<Item>::Feed& feed) {
        for (std::uint64_t n = 0; n < c.count; ++n) {
            Item* item = feed.next();
            if (item == nullptr) return feed.stopped_result();
            EXPECT_EQ(feed.next_number(), n);
            const std::uint64_t in_flight = n + 1 - seen.taken_count.load();
            if (in_flight > seen.most_in_flight) seen.most_in_flight = in_flight;
            item->number = n;
            item->done_as = 0;
            if (const std::int32_t r = feed.commit(); r != kOrderedRunGoesOn) return r;
        }
        if (read_then) read_then();
        return kOrderedRunGoesOn;
    });
}

TEST(OrderedRun, EveryItemOnceInOrderWithinTheWindow) {
    for (const Case c : {Case{1, 8, 500, ~0ull, false}, Case{2, 8, 3000, ~0ull, false},
                         Case{7, 16, 3000, ~0ull, false}, Case{3, 1, 200, ~0ull, false},
                         Case{4, 64, 0, ~0ull, false}}) {
        SCOPED_TRACE(testing::Message() << c.jobs << " jobs, window " << c.window);
        Seen seen;
        EXPECT_EQ(run_case(c, seen), kOrderedRunGoesOn);
        ASSERT_EQ(seen.taken_back.size(), c.count);
        for (std::uint64_t n = 0; n < c.count; ++n) ASSERT_EQ(seen.taken_back[n], n);
        EXPECT_FALSE(seen.bad_work);
        EXPECT_FALSE(seen.bad_worker);
        // The reader counts the item it fills among those on their way.
        EXPECT_LE(seen.most_in_flight.load(), c.jobs == 1 ? 1 : c.window);
    }
}

// The first take-back that gives a result ends the run with it: nothing
// after it is taken back, and a reading side that waits for room in the
// window is let go.
TEST(OrderedRun, ATakeBackEndsTheRunOnEveryNumberOfJobs) {
    for (const bool throws : {false, true}) {
        for (const Case c : {Case{1, 8, 1000, 0, throws}, Case{1, 8, 1000, 517, throws},
                             Case{2, 8, 5000, 517, throws}, Case{7, 16, 5000, 3, throws},
                             Case{7, 4, 5000, 4999, throws}}) {
            SCOPED_TRACE(testing::Message() << c.jobs << " jobs, end at " << c.end_at << (throws ? ", thrown" : ""));
            Seen seen;
            EXPECT_EQ(run_case(c, seen), throws ? 43 : 42);
            ASSERT_EQ(seen.taken_back.size(), throws ? c.end_at : c.end_at + 1);
            for (std::uint64_t n = 0; n < seen.taken_back.size(); ++n) ASSERT_EQ(seen.taken_back[n], n);
            EXPECT_EQ(seen.failed, throws ? std::vector<std::uint64_t>{c.end_at} : std::vector<std::uint64_t>{});
        }
    }
}

// A reading side that waits for its input after its last item is ended by
// interrupt_reading once the take-back ends the run.
TEST(OrderedRun, AReadThatWaitsIsInterruptedWhenTheRunEnds) {
    for (const std::size_t jobs : {2, 7}) {
        std::mutex m;
        std::condition_variable cv;
        bool interrupted = false;
        Seen seen;
        const auto wait_for_input = [&] {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return interrupted; });
        };
        const auto interrupt = [&] {
            {
                const std::lock_guard lock(m);
                interrupted = true;
            }
            cv.notify_all();
        };
        EXPECT_EQ(run_case(Case{jobs, 16, 100, 60, false}, seen, wait_for_input, interrupt), 42);
        EXPECT_TRUE(interrupted);
        EXPECT_EQ(seen.taken_back.size(), 61u);
    }
}

// The reading side waits until items are taken back; the run ending lets
// it go with false.
TEST(OrderedRun, TheReadingSideWaitsForItemsTakenBack) {
    Seen seen;
    bool all_back = false;
    OrderedRun<Item> run(3, 32, 4,
                         OrderedRun<Item>::Stages{
                             .work = [](std::size_t, Item& item) { item.done_as = work_of(item.number); },
                             .take_back =
                                 [&](Item& item) {
                                     seen.taken_back.push_back(item.number);
                                     return kOrderedRunGoesOn;
                                 },
                             .failed = [](Item&) { return 0; },
                             .interrupt_reading = {},
                             .ahead_of_work = {},
                             .ahead_of_take_back = {},
                             .ahead_of_filling = {},
                         });
    EXPECT_EQ(run.run([&](OrderedRun<Item>::Feed& feed) {
        for (std::uint64_t n = 0; n < 20; ++n) {
            feed.next()->number = n;
            (void)feed.commit();
        }
        all_back = feed.wait_taken_back(20) && seen.taken_back.size() == 20;
        return kOrderedRunGoesOn;
    }),
              kOrderedRunGoesOn);
    EXPECT_TRUE(all_back);
}

}  // namespace
