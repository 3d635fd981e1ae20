// Work items numbered in input order, done by a fixed number of threads,
// taken back in that same order: the frame of a parallel generator run. The
// run fills the slot of item s (slot s % window()), submits it, and takes
// its result once done(s); it never has more than window() items out, so
// that the memory of a run stays that of a fixed window of stays whatever
// the size of its file.
//
// Workers take items in batches of consecutive items, so that a worker
// sleeps and wakes, and the threads meet at the lock, once per batch rather
// than once per item; a batch not yet full is taken as soon as the run waits.
// The run's own thread is a worker too: rather than wait for an item, it
// does the next one nobody has taken (help()), so that N workers keep N
// threads busy, the run's included.
//
// The workers take no signal sent to the process: the thread that writes the
// outputs does (see the constructor).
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
    // the run's thread (help()), 1 to workers - 1 on the threads started.
    // Must not throw.
    using Work = std::function<void(std::size_t worker, std::size_t slot)>;

    // Starts `workers` - 1 threads (none for 1) over `window` slots (at least 1),
    // taking up to `batch` items at a time (at least 1). Throws
    // std::system_error when a thread cannot be started (the threads started
    // are stopped first).
    OrderedWorkers(std::size_t workers, std::size_t window, std::size_t batch, Work work);
    // Stops the threads: the items they are doing are done, the others are
    // dropped.
    ~OrderedWorkers();
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;

    std::size_t window() const { return window_; }
    std::size_t slot_of(std::uint64_t item) const { return static_cast<std::size_t>(item % window_); }

    // Hands item `item` to the workers: items are submitted one after the
    // other from 0, and item - window() must have been taken back. The
    // workers see the items a batch at a time, or all of them once the run
    // waits.
    void submit(std::uint64_t item);
    // Whether item `item` is done (its slot holds the result).
    bool done(std::uint64_t item) const {
        return done_[slot_of(item)].load(std::memory_order_acquire) == item + 1;
    }
    // Does on this thread, as worker 0, the next item nobody has taken;
    // false when there is none.
    bool help();
    // Waits until item `item`, submitted, is done.
    void wait(std::uint64_t item);

private:
    void serve(std::size_t worker);
    // Lets the workers see every item submitted; under the lock.
    bool publish_locked();
    void stop() noexcept;

    Work work_;
    const std::size_t window_;
    const std::size_t batch_;
    std::mutex mutex_;
    std::condition_variable submitted_cv_;
    std::condition_variable done_cv_;
    std::uint64_t given_ = 0;      // items 0 to given_ - 1 are submitted (the run's own)
    std::uint64_t submitted_ = 0;  // items 0 to submitted_ - 1 are seen by the workers
    std::uint64_t taken_ = 0;      // items 0 to taken_ - 1 are taken by a worker
    std::size_t idle_ = 0;         // workers waiting for items
    bool urgent_ = false;          // the run waits: a batch not full is taken too
    bool stopping_ = false;
    // Per slot: 1 + the last item done there.
    std::unique_ptr<std::atomic<std::uint64_t>[]> done_;
    // 1 + the item the run sleeps until it is done; 0 when it does not sleep.
    std::atomic<std::uint64_t> awaited_{0};
    std::vector<std::thread> threads_;
};

}  // namespace korval
