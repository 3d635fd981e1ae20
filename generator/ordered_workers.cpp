#include "generator/ordered_workers.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>

namespace korval {

namespace {

// How long a worker with nothing to do, or the consumer waiting for an item,
// looks again before it sleeps: longer than the producer takes to fill a
// batch in a steady run, short enough that an idle run sleeps at once.
constexpr std::chrono::microseconds kLookFor{50};
// The batches waiting for which the producer wakes a sleeping worker.
constexpr std::uint64_t kWakeBacklog = 4;

// Looks at `ready` again and again for kLookFor; true once it holds. The
// thread gives its core away between two looks, so that on a busy machine
// the looking never keeps a thread with work from running.
template <typename Ready>
bool look_for(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kLookFor;
    while (true) {
        if (ready()) return true;
        std::this_thread::yield();
        if (std::chrono::steady_clock::now() > until) return ready();
    }
}

}  // namespace

OrderedWorkers::OrderedWorkers(std::size_t workers, std::size_t window, std::size_t batch, Work work, Ahead ahead)
    : work_(std::move(work)),
      ahead_(std::move(ahead)),
      window_(std::max<std::size_t>(window, 1)),
      batch_(std::clamp<std::size_t>(batch, 1, window_)),
      claim_(std::max<std::size_t>(batch_ / 4, 1)),
      done_(std::make_unique<std::atomic<std::uint64_t>[]>(window_)) {
    workers = std::max<std::size_t>(workers, 1);
    threads_.reserve(workers);
    // The workers are started with every signal blocked, and keep that mask:
    // a signal sent to the process then goes to the thread that writes the
    // outputs, which holds the signals while it writes, so that a signal
    // never ends the process in the middle of a write.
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
    stopping_.store(true);
    {
        const std::lock_guard lock(work_mutex_);
    }
    work_cv_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

void OrderedWorkers::wake_a_worker() {
    // Sequentially consistent with the worker's way to sleep (looking_ down,
    // then sleeping_ up and a last look under the lock): a worker that is
    // about to sleep either sees the items shown or is counted here.
    if (sleeping_.load() == 0 || looking_.load() > 0) return;
    {
        const std::lock_guard lock(work_mutex_);
    }
    work_cv_.notify_one();
}

void OrderedWorkers::show(std::uint64_t count, bool now) {
    std::uint64_t shown = shown_.load(std::memory_order_relaxed);
    while (shown < count && !shown_.compare_exchange_weak(shown, count)) {
    }
    if (shown >= count) {
        // Items shown earlier without a wake-up may still wait for a worker
        // while every worker and the consumer sleep: wanted now, they get one.
        if (now && shown > taken_.load()) wake_a_worker();
        return;
    }
    // A sleeping worker is woken when the items wait for someone to do them
    // now, or when a few batches wait: a wake-up costs the producer a system
    // call, and the workers awake keep up with a smaller backlog.
    if (now || count - taken_.load(std::memory_order_relaxed) >= kWakeBacklog * batch_) wake_a_worker();
}

void OrderedWorkers::submit(std::uint64_t item) {
    given_.store(item + 1, std::memory_order_release);
    if (item + 1 - shown_.load(std::memory_order_relaxed) >= batch_) show(item + 1, false);
}

void OrderedWorkers::publish() { show(given_.load(std::memory_order_acquire), true); }

bool OrderedWorkers::claim(std::uint64_t& first, std::uint64_t& end) {
    std::uint64_t taken = taken_.load(std::memory_order_relaxed);
    while (true) {
        const std::uint64_t shown = shown_.load(std::memory_order_acquire);
        if (taken >= shown) return false;
        const std::uint64_t upto = std::min<std::uint64_t>(shown, taken + claim_);
        if (taken_.compare_exchange_weak(taken, upto, std::memory_order_acq_rel)) {
            first = taken;
            end = upto;
            return true;
        }
    }
}

void OrderedWorkers::finish(std::size_t worker, std::uint64_t item) {
    work_(worker, slot_of(item));
    mark_done(item);
}

void OrderedWorkers::mark_done(std::uint64_t item) {
    // A release store: a store that waits for every earlier one to reach
    // the cache (a locked instruction) would stall the worker on the lines
    // of the item that other cores hold, item after item.
    done_[slot_of(item)].store(item + 1, std::memory_order_release);
}

void OrderedWorkers::wake_consumer_for(std::uint64_t first, std::uint64_t end) {
    // Ordered with the consumer's way to sleep (awaited_ exchanged, then a
    // last look at the slot under the lock): both sides change awaited_ by
    // a read-modify-write, so that one of them comes second and sees the
    // other's: either the consumer sees the items done or this sees the
    // item it sleeps for. The lock is taken first: the consumer is either
    // about to look at the slot or asleep, never in between.
    const std::uint64_t awaited = awaited_.fetch_add(0);
    if (awaited <= first || awaited > end) return;
    {
        const std::lock_guard lock(done_mutex_);
    }
    done_cv_.notify_one();
}

bool OrderedWorkers::help() {
    flush_taken_back();
    std::uint64_t taken = taken_.load(std::memory_order_relaxed);
    while (true) {
        if (taken >= shown_.load(std::memory_order_acquire)) return false;
        if (taken_.compare_exchange_weak(taken, taken + 1, std::memory_order_acq_rel)) break;
    }
    finish(0, taken);
    return true;
}

void OrderedWorkers::wait(std::uint64_t item) {
    flush_taken_back();
    publish();
    if (look_for([&] { return done(item); })) return;
    std::unique_lock lock(done_mutex_);
    (void)awaited_.exchange(item + 1);  // a read-modify-write: see wake_consumer_for()
    done_cv_.wait(lock, [&] { return done_[slot_of(item)].load() == item + 1; });
    awaited_.store(0);
}

void OrderedWorkers::taken_back(std::uint64_t item) {
    back_here_ = item + 1;
    // The producer sees the slots freed a few at a time, so that the
    // counter it reads does not move between the two threads for every item.
    if (back_here_ - back_shown_ >= claim_) flush_taken_back();
}

void OrderedWorkers::flush_taken_back() {
    if (back_here_ == back_shown_) return;
    back_shown_ = back_here_;
    back_.store(back_here_);
    const std::uint64_t wanted = room_wanted_.load();
    if (wanted != 0 && back_here_ >= wanted) {
        {
            const std::lock_guard lock(room_mutex_);
        }
        room_cv_.notify_all();
    }
}

bool OrderedWorkers::wait_taken_back(std::uint64_t count) {
    if (back_.load(std::memory_order_acquire) >= count) return true;
    publish();
    std::unique_lock lock(room_mutex_);
    room_wanted_.store(count);
    room_cv_.wait(lock, [&] { return cancelled_.load() || back_.load() >= count; });
    room_wanted_.store(0);
    return back_.load() >= count;
}

bool OrderedWorkers::wait_for_room(std::uint64_t item) {
    // The slots known free are counted here, so that the producer reads the
    // consumer's counter once in a while rather than for every item.
    if (item < room_until_) return true;
    room_until_ = back_.load(std::memory_order_acquire) + window_;
    if (item < room_until_) return !cancelled_.load(std::memory_order_relaxed);
    // Half the window free, or all up to the item: the producer, once it
    // waits, wakes to fill many slots at once rather than a few each time
    // the consumer frees them.
    return wait_taken_back(std::min<std::uint64_t>(item - window_ + std::max(window_ / 2, batch_), item)) &&
           !cancelled_.load();
}

void OrderedWorkers::cancel() {
    cancelled_.store(true);
    {
        const std::lock_guard lock(room_mutex_);
    }
    room_cv_.notify_all();
}

void OrderedWorkers::serve(std::size_t worker) {
    const auto work_shown = [this] {
        return stopping_.load(std::memory_order_relaxed) ||
               shown_.load(std::memory_order_relaxed) > taken_.load(std::memory_order_relaxed);
    };
    while (true) {
        if (stopping_.load(std::memory_order_relaxed)) return;
        std::uint64_t first = 0;
        std::uint64_t end = 0;
        if (claim(first, end)) {
            // More waits: the next worker is woken here rather than by the
            // producer.
            if (shown_.load(std::memory_order_relaxed) - end >= claim_) wake_a_worker();
            if (ahead_) {
                for (std::uint64_t item = first; item < end && item < first + 2; ++item) ahead_(slot_of(item), 2);
                ahead_(slot_of(first), 1);
            }
            for (std::uint64_t item = first; item < end; ++item) {
                if (ahead_) {
                    if (item + 2 < end) ahead_(slot_of(item + 2), 2);
                    if (item + 1 < end) ahead_(slot_of(item + 1), 1);
                }
                work_(worker, slot_of(item));
            }
            // The items taken are said done together: the slots' marks
            // share cache lines that the consumer reads, which then move
            // between the cores once for them all rather than for each.
            for (std::uint64_t item = first; item < end; ++item) mark_done(item);
            // Only an item the consumer sleeps for wakes it, once the items
            // taken are done: a few of them, so that it waits little longer.
            wake_consumer_for(first, end);
            continue;
        }
        looking_.fetch_add(1);
        const bool found = look_for(work_shown);
        looking_.fetch_sub(1);
        if (found) continue;
        std::unique_lock lock(work_mutex_);
        sleeping_.fetch_add(1);
        work_cv_.wait(lock, [&] { return stopping_.load() || shown_.load() > taken_.load(); });
        sleeping_.fetch_sub(1);
    }
}

}  // namespace korval
