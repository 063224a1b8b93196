/*
 * Runs numbered jobs on several threads and prints their results in index order. A worker takes
 * the next index, waits until Budget has room for its cost, runs it and leaves the outcome in its
 * slot; the calling thread prints slots as far as they are ready without a gap. cost and work may
 * be called from several threads at once, so both must allow that.
 */
#include "screenpick/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "screenpick/progress_bar.h"

namespace {

// The bytes the photos in flight may still take.
struct Budget {
    std::mutex lock;
    std::condition_variable freed;
    uint64_t limit = 0;
    uint64_t in_use = 0;

    void take(uint64_t bytes)
    {
        std::unique_lock<std::mutex> guard(lock);
        // A job dearer than the whole limit still runs, but only once nothing else is in flight.
        // With limit 100 and 60 in use, 50 waits and 40 goes ahead.
        freed.wait(guard, [&] { return in_use == 0 || in_use + bytes <= limit; });
        in_use += bytes;
    }

    void give_back(uint64_t bytes)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            in_use -= bytes;
        }
        freed.notify_all();
    }
};

struct Slot {
    bool ready = false;
    Outcome outcome;
};

}  // namespace

bool run_batch(const BatchSettings& settings, const std::function<uint64_t(size_t)>& cost,
               const std::function<Outcome(size_t)>& work)
{
    const size_t total = settings.count;
    std::vector<Slot> slots(total);
    std::mutex lock;
    std::condition_variable finished;
    std::atomic<size_t> next{0};
    Budget budget;
    budget.limit = settings.budget;
    auto worker = [&] {
        for (size_t i = next++; i < total; i = next++) {
            const uint64_t bytes = cost(i);
            budget.take(bytes);
            Outcome outcome = work(i);
            budget.give_back(bytes);
            {
                std::lock_guard<std::mutex> guard(lock);
                slots[i].outcome = std::move(outcome);
                slots[i].ready = true;
            }
            finished.notify_one();
        }
    };
    std::vector<std::thread> threads;
    const int workers = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(settings.workers, 1)), total));
    for (int t = 0; t < workers; ++t) {
        threads.emplace_back(worker);
    }

    ProgressBar bar;
    bar.enabled = settings.progress;
    bar.to = settings.messages;
    bool all_ok = true;
    size_t printed = 0;
    std::unique_lock<std::mutex> guard(lock);
    while (printed < total) {
        // A result stored before this thread held the lock sends a notice nobody hears; the time
        // limit has the slots looked at again anyway.
        finished.wait_for(guard, std::chrono::milliseconds(250));
        bool cleared = false;
        while (printed < total && slots[printed].ready) {
            if (!cleared) {
                progress_clear(&bar);
                cleared = true;
            }
            Outcome& outcome = slots[printed++].outcome;
            std::fputs(outcome.out.c_str(), stdout);
            std::fflush(stdout);
            std::fputs(outcome.err.c_str(), settings.messages);
            all_ok = all_ok && outcome.ok;
            // This drops the printed text early; ready stays true, so the slot still counts as
            // done below.
            outcome = Outcome{};
        }
        const size_t done = static_cast<size_t>(
            std::count_if(slots.begin(), slots.end(), [](const Slot& slot) { return slot.ready; }));
        progress_draw(&bar, done, total);
    }
    guard.unlock();
    progress_clear(&bar);
    // A worker may still be in notify_one after its last result is printed, so the threads are
    // joined before the locals they use are destroyed.
    for (std::thread& thread : threads) {
        thread.join();
    }
    return all_ok;
}
