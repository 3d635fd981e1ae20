// Work items numbered in input order, done by a fixed number of threads,
// taken back in that same order: the frame of a parallel generator run. The
// producer fills the slot of item s (slot s % window()) and submits it; the
// consumer takes its result once done(s), and says so (taken_back()), which
// frees the slot for item s + window(). The producer never has more than
// window() items out, so that the memory of a run stays that of a fixed
// window of stays whatever the size of its file. Producer and consumer may
// be one thread or two.
//
// Handing work over costs the producer next to nothing: a submitted item is
// a counter raised, and the workers see the items a batch at a time
// (publish() shows them the rest at once). A worker with nothing to do looks
// again for a short while before it sleeps, so that a steady run does not
// pay for a sleep and a wake-up (a system call and an interrupt on another
// core) per batch; the producer wakes a sleeping worker only when no other
// worker is looking and a few batches wait, and a worker that takes items
// with more waiting wakes the next one itself.
//
// The consumer's own thread is a worker too: rather than wait for an item,
// it does the next one nobody has taken (help()), so that N workers keep N
// threads busy, the consumer's included.
//
// The workers take no signal sent to the process (see the constructor).
//
// Nothing here knows about stays or engines: `work(worker, slot)` does what
// the run asks, with the worker's own engine, so that every generator can
// run on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korval {

class OrderedWorkers {
public:
    // Called with the worker's number and the slot of the item: number 0 on
    // the consumer's thread (help()), 1 to workers - 1 on the threads
    // started. Must not throw.
    using Work = std::function<void(std::size_t worker, std::size_t slot)>;
    // Called by a worker, before it does an item, for each of the next two
    // items it took: `distance` 1 or 2 items ahead. The run fetches there
    // what the worker will read, so that the cache lines another core wrote
    // are on their way while it does the item before. Must not throw, and
    // must not change what the items hold.
    using Ahead = std::function<void(std::size_t slot, std::size_t distance)>;

    // Starts `workers` - 1 threads (none for 1) over `window` slots (at least 1),
    // showing them items `batch` at a time (at least 1). Throws
    // std::system_error when a thread cannot be started (the threads started
    // are stopped first).
    OrderedWorkers(std::size_t workers, std::size_t window, std::size_t batch, Work work, Ahead ahead = {});
    // Stops the threads: the items they are doing are done, the others are
    // dropped.
    ~OrderedWorkers();
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;

    std::size_t window() const { return window_; }
    std::size_t slot_of(std::uint64_t item) const { return static_cast<std::size_t>(item % window_); }

    // --- The producer ---------------------------------------------------

    // Hands item `item` to the workers: items are submitted one after the
    // other from 0, and item - window() must have been taken back (see
    // wait_for_room()). The workers see the items a batch at a time.
    void submit(std::uint64_t item);
    // Lets the workers see every item submitted, batch full or not.
    void publish();
    // Waits until the slot of item `item` is free: item - window() taken
    // back; once it has to wait, until a batch of slots is free, so that
    // producer and consumer do not wake each other for every item. Shows
    // the workers every item submitted first. False when cancel() was
    // called: the slot may not be free.
    bool wait_for_room(std::uint64_t item);
    // Waits until the first `count` items are taken back (they must have
    // been submitted); false when cancel() was called.
    bool wait_taken_back(std::uint64_t count);

    // --- The consumer ---------------------------------------------------

    // Whether item `item` is done (its slot holds the result).
    bool done(std::uint64_t item) const {
        return done_[slot_of(item)].load(std::memory_order_acquire) == item + 1;
    }
    // Does on this thread, as worker 0, the next item nobody has taken;
    // false when there is none.
    bool help();
    // Waits until item `item`, submitted, is done.
    void wait(std::uint64_t item);
    // Says that item `item` is taken back: its slot is free again. Items
    // are taken back in order; the producer sees them a few at a time, and
    // all of them once the consumer helps or waits.
    void taken_back(std::uint64_t item);
    // Ends every wait of the producer, now and later (the consumer stops).
    void cancel();

private:
    void serve(std::size_t worker);
    // Takes up to a batch of the items shown: [first, end); false when none.
    bool claim(std::uint64_t& first, std::uint64_t& end);
    // Shows the workers items up to `count` (a count of items submitted);
    // `now`: they are wanted at once, a sleeping worker is woken for them.
    void show(std::uint64_t count, bool now);
    // Wakes a sleeping worker when no worker is looking for work.
    void wake_a_worker();
    // Lets the producer see every item taken back.
    void flush_taken_back();
    void finish(std::size_t worker, std::uint64_t item);
    void mark_done(std::uint64_t item);
    // Wakes the consumer when it sleeps for one of the items [first, end),
    // done.
    void wake_consumer_for(std::uint64_t first, std::uint64_t end);
    void stop() noexcept;

    Work work_;
    Ahead ahead_;
    const std::size_t window_;
    const std::size_t batch_;
    // The items a worker takes at a time: a part of a batch, so that a
    // worker the system holds off keeps few items from the others.
    const std::size_t claim_;

    // Each counter on a cache line of its own: they are written by
    // different threads.
    alignas(64) std::atomic<std::uint64_t> given_{0};  // items submitted
    alignas(64) std::atomic<std::uint64_t> shown_{0};  // items the workers may take
    alignas(64) std::atomic<std::uint64_t> taken_{0};  // items taken by a worker
    alignas(64) std::atomic<std::uint64_t> back_{0};   // items taken back
    alignas(64) std::atomic<int> looking_{0};          // workers looking for work, awake
    std::atomic<int> sleeping_{0};                     // workers asleep
    std::atomic<bool> stopping_{false};
    // 1 + the item the consumer sleeps until it is done; 0 when it does not sleep.
    alignas(64) std::atomic<std::uint64_t> awaited_{0};
    // The count of items taken back the producer sleeps for; 0 when it does not sleep.
    std::atomic<std::uint64_t> room_wanted_{0};
    std::atomic<bool> cancelled_{false};
    // The consumer's own: the items it took back, and those it showed.
    alignas(64) std::uint64_t back_here_ = 0;
    std::uint64_t back_shown_ = 0;
    // The producer's own: items below this have a free slot.
    alignas(64) std::uint64_t room_until_ = 0;

    // One lock per kind of sleep, so that the three sides never wait for
    // each other's lock.
    alignas(64) std::mutex work_mutex_;
    std::condition_variable work_cv_;
    alignas(64) std::mutex done_mutex_;
    std::condition_variable done_cv_;
    alignas(64) std::mutex room_mutex_;
    std::condition_variable room_cv_;
    // Per slot: 1 + the last item done there.
    std::unique_ptr<std::atomic<std::uint64_t>[]> done_;
    std::vector<std::thread> threads_;
};

}  // namespace korval
