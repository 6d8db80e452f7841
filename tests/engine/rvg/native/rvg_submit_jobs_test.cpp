// The submit workers' portable half: how many workers a machine gets, and jobs built on worker
// threads and taken back in dispatch order by one "submit" thread, which must give the stream of
// calls a single thread gives (run under the host-tsan preset for the threads' hand-offs).
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/d3d/rvg_submit_jobs.h"

namespace {

TEST(RvgSubmitJobs, WorkerCountsFromTheVariableAndTheProcessors) {
    const struct {
        const char* value;
        unsigned processors;
        int workers;
    } cases[] = {
        {nullptr, 8, 2}, {nullptr, 16, 2}, {nullptr, 7, 1}, {nullptr, 6, 1}, {nullptr, 5, 0}, {nullptr, 1, 0},
        {"", 8, 2},      {"-1", 6, 1},     {"-3", 4, 0},     {"0", 16, 0},   {"3", 2, 3},     {"8", 1, 8},
        {"20", 8, 8},    {"two", 8, 2},    {"2x", 4, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rvg_workers_wanted(c.value, c.processors), c.workers)
            << (c.value ? c.value : "(unset)") << " on " << c.processors;
    }
}

// A record that appends its number to the building thread's output.
struct NumberRecord : RvgCallRecord {
    int number;
};
thread_local std::vector<int>* t_out = nullptr;
void append_number(RvgCallRecord* r) { t_out->push_back(static_cast<NumberRecord*>(r)->number); }

void add_record(RvgRecordBuffer& b, int number) {
    const size_t units = (sizeof(NumberRecord) + 15) / 16;
    const size_t at = b.units.size();
    b.units.resize(at + units);
    NumberRecord r{};
    r.replay = append_number;
    r.size = uint32_t(units * 16);
    r.number = number;
    std::memcpy(static_cast<void*>(&b.units[at]), &r, sizeof r);
    b.count++;
}

// Jobs of 1..7 records, numbered on from job to job, dispatched to `workers` workers (0: the
// "submit" thread builds them itself); the numbers in the order the submit thread took them.
std::vector<int> stream(int workers, int jobs) {
    RvgJobQueue queue;
    RvgJobPool pool;
    std::vector<std::thread> threads;
    std::vector<std::vector<int>> outputs(static_cast<size_t>(jobs));
    std::vector<RvgJob*> dispatched(static_cast<size_t>(jobs), nullptr);
    std::vector<RvgJobSignal> queued(static_cast<size_t>(jobs));
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            while (RvgJob* job = queue.take()) {
                job->go.wait();
                // The job's index travels in its recording buffer's first unit.
                int index = -1;
                std::memcpy(&index, job->recorded.units.data(), sizeof index);
                t_out = &outputs[size_t(index)];
                rvg_records_run(job->submissions);
                t_out = nullptr;
                job->done.set();
            }
        });
    }
    std::vector<int> out;
    std::thread submit([&] {
        for (int j = 0; j < jobs; ++j) {
            queued[size_t(j)].wait();
            RvgJob* job = dispatched[size_t(j)];
            if (workers == 0) {
                t_out = &out;
                rvg_records_run(job->submissions);
            } else {
                job->go.set();
                job->done.wait();
                out.insert(out.end(), outputs[size_t(j)].begin(), outputs[size_t(j)].end());
            }
            pool.put(job);
        }
    });
    int number = 0;
    for (int j = 0; j < jobs; ++j) {
        RvgJob* job = pool.get();
        EXPECT_EQ(job->submissions.count, 0u);
        job->recorded.units.resize(1);
        std::memcpy(static_cast<void*>(job->recorded.units.data()), &j, sizeof j);
        for (int k = 0; k < 1 + j % 7; ++k) add_record(job->submissions, number++);
        dispatched[size_t(j)] = job;
        queued[size_t(j)].set();
        if (workers > 0) queue.push(job);
    }
    submit.join();
    queue.stop();
    for (std::thread& t : threads) t.join();
    return out;
}

TEST(RvgSubmitJobs, JobsBuiltOnWorkersComeBackInDispatchOrder) {
    const int jobs = 200;
    std::vector<int> expected;
    for (int j = 0, n = 0; j < jobs; ++j) {
        for (int k = 0; k < 1 + j % 7; ++k) expected.push_back(n++);
    }
    for (int workers : {0, 1, 2, 4, 8}) EXPECT_EQ(stream(workers, jobs), expected) << workers << " worker(s)";
}

TEST(RvgSubmitJobs, AStoppedQueueHandsOutWhatItHoldsThenNothing) {
    RvgJobQueue queue;
    RvgJob a, b;
    queue.push(&a);
    queue.push(&b);
    queue.stop();
    EXPECT_EQ(queue.take(), &a);
    EXPECT_EQ(queue.take(), &b);
    EXPECT_EQ(queue.take(), nullptr);
    queue.restart();
    queue.push(&a);
    EXPECT_EQ(queue.take(), &a);
}

TEST(RvgSubmitJobs, APooledJobComesBackEmpty) {
    RvgJobPool pool;
    RvgJob* job = pool.get();
    add_record(job->submissions, 1);
    job->recorded.units.resize(3);
    job->recorded.count = 2;
    job->go.set();
    job->done.set();
    pool.put(job);
    RvgJob* again = pool.get();
    EXPECT_EQ(again, job);
    EXPECT_EQ(again->submissions.count, 0u);
    EXPECT_EQ(again->submissions.bytes(), 0u);
    EXPECT_EQ(again->recorded.bytes(), 0u);
    EXPECT_FALSE(again->go.isSet());
    EXPECT_FALSE(again->done.isSet());
    pool.put(again);
}

}  // namespace
