#pragma once
// Work cut into parts and run side by side, the one way the converters and readers of large
// texts spread their work over the cores.
#include "formats/WorkPool.h"

#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <exception>
#include <latch>
#include <memory>
#include <vector>

// Runs job(i) once for every i below `parts`, on the calling thread and up to workers - 1 threads
// of `pool` (by default the program's own, and as many threads as WorkPool::workers() answers). Each takes
// the next part in turn, so one slow part holds up no other. Starting a thread costs its starter
// little, but in a fresh process the thread may begin late (here a quarter of them 2-3 ms late,
// queued behind their busy starter), so the caller starts one helper and every helper two more
// before it takes a part; the caller waits only for parts taken, never for a helper to begin,
// and one that begins after every part is taken touches nothing of the caller's.
//
// A part that throws (an allocation that fails, most often) stops the job: no part is taken
// after it, the parts under way are waited for, and then the first failure is thrown on the
// caller's thread, where the task running the job hears of it. Thrown on a helper it would end
// the program; let out of the caller's own part early, it would leave helpers reading a job that
// is gone.
template <typename Job>
void runParts(qsizetype parts, const Job& job, int workers = 0, QThreadPool* pool = nullptr)
{
    if (parts <= 1) {
        if (parts == 1)
            job(0);
        return;
    }
    if (!pool)
        pool = WorkPool::instance();
    if (workers <= 0)
        workers = std::min(WorkPool::workers(), std::max(1, pool->maxThreadCount()));
    // Outlives the call for helpers that begin late; `job` is reached only through a part taken.
    struct Shared : std::enable_shared_from_this<Shared> {
        std::atomic<qsizetype> next{0};
        std::atomic<int> unstarted;
        std::latch finished;
        std::atomic_flag failing;
        std::exception_ptr failure;
        const Job* job;
        qsizetype parts;
        QThreadPool* pool;
        Shared(qsizetype n, int helpers, const Job* j, QThreadPool* p) : unstarted(helpers), finished(n), job(j), parts(n), pool(p) {}
        void startHelpers(int count) noexcept
        {
            // A helper that cannot be started is no failure: the parts are taken by those that run.
            try {
                for (int k = 0; k < count && next.load(std::memory_order_relaxed) < parts
                                && unstarted.fetch_sub(1, std::memory_order_relaxed) > 0; ++k) {
                    pool->start([self = this->shared_from_this()] {
                        self->startHelpers(2);
                        self->take();
                    });
                }
            } catch (...) {
            }
        }
        void take() noexcept
        {
            for (qsizetype i; (i = next.fetch_add(1, std::memory_order_relaxed)) < parts;) {
                try {
                    (*job)(i);
                } catch (...) {
                    stop(std::current_exception());
                }
                finished.count_down();
            }
        }
        // The parts no one has taken are counted as finished at once, and none is taken after.
        void stop(std::exception_ptr thrown) noexcept
        {
            if (!failing.test_and_set())
                failure = std::move(thrown);
            const qsizetype untaken = next.exchange(parts);
            if (untaken < parts)
                finished.count_down(parts - untaken);
        }
    };
    const int helpers = int(std::min<qsizetype>(parts, workers)) - 1;
    const auto shared = std::make_shared<Shared>(parts, helpers, &job, pool);
    shared->startHelpers(1);
    shared->take();
    shared->finished.wait();
    // Every part has ended, so the failure, written before its part was counted, is settled.
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

// Runs job(begin, end) over [0, size) cut into WorkPool::parts(size, minimumPart) even spans.
template <typename Job>
void runSpans(qsizetype size, qsizetype minimumPart, const Job& job)
{
    const qsizetype parts = WorkPool::parts(size, minimumPart);
    runParts(parts, [&](qsizetype k) {
        job(size / parts * k, k + 1 == parts ? size : size / parts * (k + 1));
    });
}
