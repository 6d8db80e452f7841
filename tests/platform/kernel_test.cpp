// The console-named kernel calls and the shared thread and semaphore helpers.
#include "kernel_fixture.h"
#include <cstring>

#include "support/log_capture.h"

namespace {

TEST_F(KernelTest, ThreadStatusRecord) {
    kernel_thread_param param;
    // The record checks below depend on this fill: attributes must come out 0, so that word cannot
    // have been taken from param.
    std::memset(&param, 0xA5, sizeof param);  // garbage in every word that is not read
    param.entry = run_body;
    param.stack_size = 4096;
    param.initial_priority = 33;
    int id = kernel_create_thread(&param);
    ASSERT_GT(id, 0);
    // A null record is accepted, and the state still comes back as the return value.
    EXPECT_EQ(kernel_thread_status(id, nullptr), int(SCHED_DORMANT));
    kernel_thread_status_record record;
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(kernel_thread_status(id, &record), int(SCHED_DORMANT));
    EXPECT_EQ(record.status, int32_t(SCHED_DORMANT));
    EXPECT_EQ(record.entry, &KernelTest::run_body);
    EXPECT_EQ(record.stack, nullptr);
    // The record does not echo the 4096 asked for: a thread that was never started is expected to
    // show no stack and size 0.
    EXPECT_EQ(record.stack_size, 0);
    EXPECT_NE(record.global_pointer, nullptr);
    EXPECT_EQ(record.initial_priority, 33);
    EXPECT_EQ(record.current_priority, 33);
    EXPECT_EQ(record.attributes, 0u);
    EXPECT_EQ(record.wait_kind, 0);
    kernel_thread_status_record untouched;
    std::memset(&untouched, 0x11, sizeof untouched);
    kernel_thread_status_record copy = untouched;
    // For an unknown id the call must fail without writing to the caller's record, so the bytes
    // are compared with a copy of the pattern.
    EXPECT_EQ(kernel_thread_status(200, &copy), -1);
    EXPECT_EQ(std::memcmp(&copy, &untouched, sizeof copy), 0);
}

TEST_F(KernelTest, DelayIsReportedAsSleep) {
    int id = run([] { kernel_delay_thread(5000); });
    kernel_thread_status_record record{};
    // This holds only if run returns while the body is still inside its delay.
    EXPECT_EQ(kernel_thread_status(id, &record), int(SCHED_WAITING));
    EXPECT_EQ(record.wait_kind, SCHED_WAIT_SLEEP);
}

TEST_F(KernelTest, SemaphoreRecords) {
    // The checks below show the second value to be the maximum and the third the initial count.
    kernel_sema_param param{99, 3, 2, 99, 0xFFFF, 0xFFFF};
    int id = kernel_create_sema(&param);
    kernel_sema_status_record record{};
    EXPECT_EQ(kernel_sema_status(id, &record), id);
    EXPECT_EQ(record.count, 2);
    EXPECT_EQ(record.maximum, 3);
    EXPECT_EQ(record.initial, 2);
    EXPECT_EQ(record.waiting, 0);
    EXPECT_EQ(kernel_sema_status(id, nullptr), id);
    // Asked before the next semaphore is created, since that one might be given id + 1.
    EXPECT_EQ(kernel_sema_status(id + 1, &record), -1);
    int retrying = createSemaphoreRetrying(0);
    EXPECT_EQ(kernel_signal_sema_no_switch(retrying), retrying);
    // The first signal took the count from 0 to 1, so this one would pass the maximum and is
    // refused.
    EXPECT_EQ(kernel_signal_sema_no_switch(retrying), -1);  // maximum 1
}

TEST_F(KernelTest, JoinableThreads) {
    // Static, so that the captureless lambdas, which must convert to plain function pointers, can
    // still name it.
    static joinable_thread pair;
    run([&] {
        startJoinableThread(
            &pair,
            [](void* self) {
                static_cast<KernelTest*>(self)->note("body");
                finishJoinableThread(&pair);
            },
            this, 20, nullptr, 0);
        // Noted before "body" in the trace: the new thread does not run until this one blocks in
        // joinThread.
        note("started");
        joinThread(&pair);
        note("joined");
        EXPECT_EQ(kernel_sema_status(pair.sema, nullptr), -1);  // freed
        EXPECT_EQ(kernel_thread_status(pair.thread, nullptr), -1);
        // A thread that ended before the join: the wait returns at once.
        startJoinableThread(&pair, [](void*) { finishJoinableThread(&pair); }, nullptr, 5, nullptr, 0);
        joinThread(&pair);
        note("joined again");
    });
    EXPECT_EQ(trace(), (Trace{"started", "body", "joined", "joined again"}));
}

TEST_F(KernelTest, ThreadStartRetryWaitsForAFreeSlot) {
    clock_set_source(nullptr);  // the busy waits read the real clock
    static int spare;
    run([&] {
        // A thread that frees a slot once it gets the processor.
        spawn(
            [&] {
                note("frees a slot");
                kernel_delete_thread(spare);
                kernel_exit_delete_thread();
            },
            126);
        while ((spare = sched_create_thread(run_body, 100, 0)) != -1) {
        }
        // The loop ended with -1 in spare, so the helper needs a real id to delete.
        spare = 255;
        note("table full");
        int id = thread_start_retry([](void*) {}, nullptr, 50, nullptr, 0);
        note("started " + std::to_string(id));
    });
    EXPECT_EQ(trace(), (Trace{"table full", "frees a slot", "started 2"}));
}

TEST_F(KernelTest, InterruptsOffNestAndOnAgain) {
    run([&] {
        EXPECT_EQ(kernel_interrupts_off(), 1);
        EXPECT_EQ(kernel_interrupts_off(), 0);
        kernel_interrupts_on();
        EXPECT_EQ(kernel_interrupts_on_true(), 1);
        note("done");
    });
    // Without this check the expectations in the body would pass unnoticed if the body never ran
    // to its end.
    EXPECT_EQ(trace(), (Trace{"done"}));
}

}  // namespace
