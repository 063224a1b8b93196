// Inside the set scorers: their threads.
#pragma once

#include <exception>
#include <thread>
#include <vector>

// Runs work(t) on threads 1 ... threads - 1 and work(0) on the calling one, after
// started(n) has heard how many of the others did start: a thread that cannot be started
// leaves its share to the rest.
template <typename Work, typename Started>
void run_threads(int threads, Work work, Started started)
{
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(size_t(threads - 1));
        for (int t = 1; t < threads; ++t) {
            helpers.emplace_back(work, t);
        }
    } catch (const std::exception&) {
    }
    started(int(helpers.size()));
    work(0);
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

template <typename Work>
void run_threads(int threads, Work work)
{
    run_threads(threads, work, [](int) {});
}
