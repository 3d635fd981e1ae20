// A run of a generator on several threads, whatever its items: one reading
// thread cuts the input into items in input order, the workers do them (one
// engine each), and the calling thread takes them back in that same order
// (writes what they give). A fixed window of items is on its way at once,
// so that the memory of a run stays that of the window whatever the size of
// its input. With one job there is no thread: each item is done and taken
// back on the calling thread as soon as it is handed on, so that the run on
// one job is the single-threaded run itself.
//
// How a generator uses it:
//
//     OrderedRun<MyItem> run(jobs, window, batch, OrderedRun<MyItem>::Stages{
//         .work = [&](std::size_t worker, MyItem& item) { ...group with engines[worker]... },
//         .take_back = [&](MyItem& item) { ...write it...; return kOrderedRunGoesOn; },
//         .failed = [&](MyItem& item) { ...storage ran out taking it back...; return result; },
//     });
//     const std::int32_t r = run.run([&](OrderedRun<MyItem>::Feed& feed) {
//         while (...) {
//             MyItem* item = feed.next();   // its slot, once free
//             if (item == nullptr) return feed.stopped_result();
//             ...fill *item...;
//             if (const std::int32_t r = feed.commit(); r != kOrderedRunGoesOn) return r;
//         }
//         return kOrderedRunGoesOn;
//     });
//
// The result of run() is the first result other than kOrderedRunGoesOn that
// take_back (or failed) gave, in input order; kOrderedRunGoesOn when every
// item was taken back. With one job, the reading function's own result is
// returned: it sees each take-back's result from commit().
//
// Guarantees, for every number of jobs:
// - take_back sees the items in the order they were committed, each once,
//   after its work; nothing after the first item whose take-back ends the
//   run is taken back.
// - An exception thrown by take_back (a lack of storage) ends the run with
//   what failed() gives for that item.
// - Once the run ends, the reading side's next() gives null and stopped()
//   true, and interrupt_reading (when given) is called from the calling
//   thread to end a read that waits for its input; the reading thread is
//   joined before run() returns.
// - Signals sent to the process are taken by the calling thread: the
//   reading thread and the workers block them all.
//
// The work of an item is done by a worker thread, or by the calling thread
// when the item it waits for is not done yet (worker 0, so that N jobs keep
// N threads busy). Work must not throw and reads nothing of the run that
// another thread writes; the item is the worker's alone while it does it.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "generator/ordered_workers.h"

namespace korval {

// The result a step gives when the run goes on.
inline constexpr std::int32_t kOrderedRunGoesOn = -1;
// What the reading side is given once the writing side ended the run.
inline constexpr std::int32_t kOrderedRunStopped = -2;

template <typename Item>
class OrderedRun {
public:
    struct Stages {
        // Does the work of an item on worker `worker` (0 to jobs - 1).
        std::function<void(std::size_t worker, Item& item)> work;
        // Takes an item back, in input order: kOrderedRunGoesOn, or the
        // result that ends the run. May throw std::bad_alloc.
        std::function<std::int32_t(Item& item)> take_back;
        // The result of an item whose take-back threw.
        std::function<std::int32_t(Item& item)> failed;
        // Optional: ends a read that waits for its input, once the run
        // ended (called on the calling thread).
        std::function<void()> interrupt_reading;
        // Optional, for speed: called before an item is read or written
        // by the next side, so that it can fetch the cache lines another
        // core wrote. ahead_of_work: by a worker, `distance` (1 or 2)
        // items before it does the item; ahead_of_take_back: by the
        // calling thread, `distance` items before it takes the item back
        // (the item is done); ahead_of_filling: by the reading side, two
        // items before it fills the slot. They must not change the item.
        std::function<void(const Item& item, std::size_t distance)> ahead_of_work;
        std::function<void(const Item& item, std::size_t distance)> ahead_of_take_back;
        std::function<void(const Item& item)> ahead_of_filling;
    };

    // What the reading side hands the items on with.
    class Feed {
    public:
        // The slot of the next item once it is free, to be filled and
        // committed; null once the run ended.
        Item* next() {
            OrderedRun& r = run_;
            if (r.workers_ && !r.workers_->wait_for_room(r.next_item_)) return nullptr;
            return &r.slots_[r.slot_of(r.next_item_)].item;
        }
        // Hands the item filled in the slot next() gave on. With one job the
        // item is done and taken back at once: the result of its take-back;
        // otherwise kOrderedRunGoesOn.
        std::int32_t commit() { return run_.commit(); }
        // The number the next item committed will have, from 0.
        std::uint64_t next_number() const { return run_.next_item_; }
        // Lets the workers see every item committed, before the reading side
        // waits for its input.
        void publish() {
            if (run_.workers_) run_.workers_->publish();
        }
        // Waits until the first `count` items are taken back; false when
        // the run ended first.
        bool wait_taken_back(std::uint64_t count) {
            return run_.workers_ ? run_.workers_->wait_taken_back(count) : count <= run_.next_item_;
        }
        // Whether the writing side ended the run.
        bool stopped() const { return run_.stopped(); }
        // What the reading side returns once the run ended: the result that
        // ended it with one job, kOrderedRunStopped otherwise.
        std::int32_t stopped_result() const { return run_.workers_ ? kOrderedRunStopped : run_.ended_; }

    private:
        friend class OrderedRun;
        explicit Feed(OrderedRun& run) : run_(run) {}
        OrderedRun& run_;
    };

    // A run on `jobs` threads (1: none started) with `window` items on
    // their way at most, shown to the workers `batch` at a time. Starts the
    // workers; throws std::bad_alloc or std::system_error when they cannot
    // be had.
    OrderedRun(std::size_t jobs, std::size_t window, std::size_t batch, Stages stages)
        : stages_(std::move(stages)), slots_(jobs <= 1 ? 1 : std::max<std::size_t>(window, 1)) {
        if (jobs <= 1) return;
        OrderedWorkers::Ahead ahead;
        if (stages_.ahead_of_work)
            ahead = [this](std::size_t slot, std::size_t distance) {
                if (!is_end_slot(slot)) stages_.ahead_of_work(slots_[slot].item, distance);
            };
        workers_.emplace(
            jobs, slots_.size(), batch,
            [this](std::size_t worker, std::size_t slot) {
                if (!is_end_slot(slot)) stages_.work(worker, slots_[slot].item);
            },
            std::move(ahead));
    }

    ~OrderedRun() { stop_reading(); }
    OrderedRun(const OrderedRun&) = delete;
    OrderedRun& operator=(const OrderedRun&) = delete;

    bool on_threads() const { return workers_.has_value(); }

    // Runs `read` (std::int32_t(Feed&), must not throw) to the end of the
    // input and takes every item back; see above for the result. Called
    // once.
    template <typename Read>
    std::int32_t run(Read read) {
        Feed feed(*this);
        if (!workers_) return read(feed);
        start_reading([this, read = std::move(read)]() mutable {
            Feed f(*this);
            (void)read(f);
            end_of_items(f);
        });
        const std::int32_t r = take_back_all();
        stop_reading();
        return r;
    }

private:
    struct Slot {
        Item item;
    };

    std::size_t slot_of(std::uint64_t number) const { return static_cast<std::size_t>(number % slots_.size()); }

    // Whether item `number`, or the item in `slot` that a worker took, is the
    // mark after the last item. The mark's number is set once, before the
    // mark is handed on, and read after the item is seen handed on or done:
    // no slot holds another item on its way meanwhile (the items before the
    // mark in its slot are taken back), so that the slot tells. A number
    // rather than a flag in each slot: a flag would be one more cache line
    // per item that the reading side writes and the others read.
    bool is_end(std::uint64_t number) const { return number == end_number_.load(std::memory_order_relaxed); }
    bool is_end_slot(std::size_t slot) const {
        const std::uint64_t end = end_number_.load(std::memory_order_relaxed);
        return end != kNoEnd && slot_of(end) == slot;
    }

    bool stopped() const { return workers_ ? stop_.load(std::memory_order_relaxed) : ended_ != kOrderedRunGoesOn; }

    std::int32_t commit() {
        const std::uint64_t number = next_item_++;
        Slot& slot = slots_[slot_of(number)];
        if (workers_) {
            workers_->submit(number);
            if (stages_.ahead_of_filling) stages_.ahead_of_filling(slots_[slot_of(number + 2)].item);
            return kOrderedRunGoesOn;
        }
        stages_.work(0, slot.item);
        ended_ = take_back_one(slot.item);
        return ended_;
    }

    std::int32_t take_back_one(Item& item) {
        try {
            return stages_.take_back(item);
        } catch (...) {
            return stages_.failed(item);
        }
    }

    // The mark after the last item, on the reading thread.
    void end_of_items(Feed& feed) noexcept {
        if (feed.next() != nullptr) {
            const std::uint64_t number = next_item_++;
            end_number_.store(number, std::memory_order_relaxed);
            workers_->submit(number);
        }
        workers_->publish();
    }

    template <typename Body>
    void start_reading(Body body) {
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        // The reading thread takes no signal: they come to the calling
        // thread, which holds them while it writes.
        const bool blocked = pthread_sigmask(SIG_BLOCK, &all, &before) == 0;
        try {
            reading_ = std::thread(std::move(body));
        } catch (...) {
            if (blocked) pthread_sigmask(SIG_SETMASK, &before, nullptr);
            throw;
        }
        if (blocked) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    // The items in input order, taken back while the reading thread reads.
    std::int32_t take_back_all() {
        // Done items a few places ahead, by workers on other cores, are
        // fetched while this one is taken back.
        constexpr std::uint64_t kAhead = 4;
        for (std::uint64_t number = 0;; ++number) {
            while (!workers_->done(number))
                if (!workers_->help()) workers_->wait(number);
            if (stages_.ahead_of_take_back) {
                for (const std::uint64_t d : {kAhead, kAhead / 2})
                    if (workers_->done(number + d) && !is_end(number + d))
                        stages_.ahead_of_take_back(slots_[slot_of(number + d)].item, d);
            }
            Slot& slot = slots_[slot_of(number)];
            if (is_end(number)) return kOrderedRunGoesOn;
            const std::int32_t r = take_back_one(slot.item);
            workers_->taken_back(number);
            if (r != kOrderedRunGoesOn) return r;
        }
    }

    // Ends the reading thread, wherever it waits.
    void stop_reading() noexcept {
        if (!reading_.joinable()) return;
        stop_.store(true);
        workers_->cancel();
        if (stages_.interrupt_reading) stages_.interrupt_reading();
        reading_.join();
    }

    // Read by every thread, set before the threads start.
    Stages stages_;
    std::vector<Slot> slots_;
    // The reading side's, on a cache line of its own: written for every
    // item, it would otherwise move to the reading core each time and back
    // to every core that reads the slots.
    alignas(64) std::uint64_t next_item_ = 0;  // the number of the next item
    // With one job: the result of the last take-back.
    std::int32_t ended_ = kOrderedRunGoesOn;
    alignas(64) std::atomic<bool> stop_{false};  // the writing side ended the run
    static constexpr std::uint64_t kNoEnd = UINT64_MAX;
    std::atomic<std::uint64_t> end_number_{kNoEnd};  // the number of the mark after the last item
    // Declared last: their threads stop before anything they use goes.
    std::optional<OrderedWorkers> workers_;
    std::thread reading_;
};

}  // namespace korval
