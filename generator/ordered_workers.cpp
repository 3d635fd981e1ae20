#include "generator/ordered_workers.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>

namespace korval {

OrderedWorkers::OrderedWorkers(std::size_t workers, std::size_t window, std::size_t batch, Work work)
    : work_(std::move(work)),
      window_(std::max<std::size_t>(window, 1)),
      batch_(std::clamp<std::size_t>(batch, 1, window_)),
      done_(std::make_unique<std::atomic<std::uint64_t>[]>(window_)) {
    workers = std::max<std::size_t>(workers, 1);
    threads_.reserve(workers);
    // The workers are started with every signal blocked, and keep that mask:
    // a signal sent to the process then goes to the run's own thread, which
    // holds the signals while it writes, so that a signal never ends the
    // process in the middle of a write.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    const bool blocked = pthread_sigmask(SIG_BLOCK, &all, &before) == 0;
    try {
        for (std::size_t w = 1; w < workers; ++w) threads_.emplace_back([this, w] { serve(w); });
    } catch (...) {
        if (blocked) pthread_sigmask(SIG_SETMASK, &before, nullptr);
        stop();
        throw;
    }
    if (blocked) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

OrderedWorkers::~OrderedWorkers() { stop(); }

void OrderedWorkers::stop() noexcept {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    submitted_cv_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

bool OrderedWorkers::publish_locked() {
    submitted_ = given_;
    return idle_ > 0 && taken_ < submitted_;
}

void OrderedWorkers::submit(std::uint64_t item) {
    given_ = item + 1;
    if (given_ - submitted_ < batch_) return;
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        urgent_ = false;  // the run has free slots again
        wake = publish_locked();
    }
    if (wake) submitted_cv_.notify_one();
}

bool OrderedWorkers::help() {
    std::uint64_t item = 0;
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        // The run is short of free slots: the workers take what there is,
        // a batch full or not, while this thread takes one item.
        urgent_ = true;
        wake = publish_locked();
        if (taken_ < submitted_) item = ++taken_;  // 1 + the item taken
    }
    if (wake) submitted_cv_.notify_all();
    if (item == 0) return false;
    --item;
    work_(0, slot_of(item));
    done_[slot_of(item)].store(item + 1);
    return true;
}

void OrderedWorkers::wait(std::uint64_t item) {
    std::unique_lock lock(mutex_);
    urgent_ = true;
    if (publish_locked()) submitted_cv_.notify_all();
    awaited_.store(item + 1);
    done_cv_.wait(lock, [&] { return done(item); });
    awaited_.store(0);
    urgent_ = false;
}

void OrderedWorkers::serve(std::size_t worker) {
    std::unique_lock lock(mutex_);
    while (true) {
        ++idle_;
        submitted_cv_.wait(lock, [&] {
            return stopping_ || submitted_ - taken_ >= batch_ || (urgent_ && taken_ < submitted_);
        });
        --idle_;
        if (stopping_) return;
        const std::uint64_t first = taken_;
        const std::uint64_t end = std::min<std::uint64_t>(submitted_, first + batch_);
        taken_ = end;
        lock.unlock();
        for (std::uint64_t item = first; item < end; ++item) {
            work_(worker, slot_of(item));
            done_[slot_of(item)].store(item + 1);
            // Only the item the run waits for wakes it. The lock is taken
            // first: the run is either about to look at the slot or asleep,
            // never in between.
            if (awaited_.load() == item + 1) {
                const std::lock_guard wake(mutex_);
                done_cv_.notify_one();
            }
        }
        lock.lock();
    }
}

}  // namespace korval
