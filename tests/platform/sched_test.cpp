// Game threads and their scheduling: who runs when, the thread table and the thread dump.
#include <thread>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "kernel_fixture.h"
#include "support/log_capture.h"

namespace {

// The call's result is dropped, so a missing thread cannot be told apart here. Tests for that case
// look at the call's own -1.
sched_thread_info status_of(int id) {
    sched_thread_info info{};
    sched_thread_status(id, &info);
    return info;
}

// Both threads have priority 10, so making the other one ready does not switch. The processor
// changes hands when the running thread blocks, ends or rotates its own queue.
TEST_F(KernelTest, EqualPriorityNeverHandsOver) {
    run([&] {
        int sema = sched_create_sema(0, 0);
        int done = sched_create_sema(0, 0);
        spawn(
            [&, sema, done] {
                sched_wait_sema(sema);
                note("B took");
                // This makes A ready, yet B runs on to its end first.
                sched_signal_sema(done, 1);
                note("B goes on");
            },
            10);
        note("A started B");
        // B has not run yet, so this signal leaves a count of 1. B takes it without blocking once
        // A waits for done.
        sched_signal_sema(sema, 1);
        note("A signalled");
        sched_wait_sema(done);
        note("A resumed");
        spawn([&] { note("C"); }, 10);
        // Rotating the caller's own priority puts it behind C, which runs to its end before the
        // call returns.
        sched_rotate_ready_queue(10, 1);
        note("A after rotating");
    });
    EXPECT_EQ(trace(), (Trace{"A started B", "A signalled", "B took", "B goes on", "A resumed", "C",
                              "A after rotating"}));
}

// H interrupts R when it is spawned. R goes back to the front of queue 20, ahead of X and Y, which
// were ready before it was interrupted; at the back it would resume last.
TEST_F(KernelTest, PreemptedThreadResumesFirstInItsQueue) {
    run([&] {
        spawn([&] { note("X"); }, 20);
        spawn([&] { note("Y"); }, 20);
        spawn(
            [&] {
                note("H");
                sched_sleep_thread();
            },
            5);  // more urgent: runs at the start's reschedule
        note("R resumed");
    },
        20);
    EXPECT_EQ(trace(), (Trace{"H", "R resumed", "X", "Y"}));
}

// The low thread gets the processor when the body at 5 ends. Until then the signal's unit stays in
// the count, and its wait then takes it without blocking.
TEST_F(KernelTest, ThreadMadeReadyWhileMoreUrgentRunsStaysQueued) {
    run([&] {
        int sema = sched_create_sema(0, 0);
        spawn(
            [&, sema] {
                sched_wait_sema(sema);
                note("low");
            },
            30);
        sched_signal_sema(sema, 1);
        note("high goes on");
    },
        5);
    EXPECT_EQ(trace(), (Trace{"high goes on", "low"}));
}

// The spawn comes from the test's own thread while no game thread runs, so no later kernel call
// would pick the new one. Starting it has to do that.
TEST_F(KernelTest, NothingRunningThreadStartsAtOnceFromAnotherWindowsThread) {
    Gate ran;
    int id = spawn([&] { ran.open(); }, 40);
    EXPECT_GT(id, 0);
    ran.wait();
    // The gate opens while the thread is still inside its body. Waiting for idle lets it finish,
    // so that the state read next is dormant.
    idle();
    EXPECT_EQ(status_of(id).status, SCHED_DORMANT);
}

TEST_F(KernelTest, PriorityChanges) {
    run([&] {
        int other = spawn([&] { note("other"); }, 10);
        // The result is the old priority. At 10 the other thread was an equal and had not run; at
        // 5 the caller is even further ahead of it.
        EXPECT_EQ(sched_change_priority(0, 5, 1), 10);  // raising never yields
        note("raised");
        // At 12 the caller falls behind the thread at 10, which runs to its end before this call
        // returns 5.
        EXPECT_EQ(sched_change_priority(0, 12, 1), 5);  // below the ready thread: yields at once
        note("lowered");
        EXPECT_EQ(sched_change_priority(other, 128, 1), -1);
        EXPECT_EQ(sched_change_priority(0, -1, 1), -1);
    },
        10);
    EXPECT_EQ(trace(), (Trace{"raised", "other", "lowered"}));
}

// Setting a ready thread to the priority it already has is not without effect: it moves from the
// front of its queue to the back, so b overtakes a.
TEST_F(KernelTest, SamePriorityMovesReadyThreadToBack) {
    run([&] {
        int a = spawn([&] { note("a"); }, 20);
        spawn([&] { note("b"); }, 20);
        EXPECT_EQ(sched_change_priority(a, 20, 1), 20);
        sched_sleep_thread();  // nobody wakes it; the test ends it
    },
        10);
    EXPECT_EQ(trace(), (Trace{"b", "a"}));
}

// The caller is at 10 and turns the queue of 20, which changes the order a, b, c to b, c, a
// without giving up the processor.
TEST_F(KernelTest, RotateFromOutsideMovesFirstToBack) {
    run([&] {
        spawn([&] { note("a"); }, 20);
        spawn([&] { note("b"); }, 20);
        spawn([&] { note("c"); }, 20);
        EXPECT_EQ(sched_rotate_ready_queue(20, 1), 20);  // not its own priority: first to back
        EXPECT_EQ(sched_rotate_ready_queue(128, 1), -1);
    },
        10);
    EXPECT_EQ(trace(), (Trace{"b", "c", "a"}));
}

// Waiting and suspended are independent conditions. A thread can have both, and ending one leaves
// the other in force; it becomes ready when neither is left.
TEST_F(KernelTest, SuspendAndResumeMatrix) {
    run([&] {
        int sleeper = spawn([] { sched_sleep_thread(); }, 20);
        int ready = spawn([] {}, 20);
        int dormant = create([] {}, 20);
        // The caller is alone in its own queue, so this rotation changes nothing and the two
        // threads at 20 still have not run.
        sched_rotate_ready_queue(10, 1);
        EXPECT_EQ(sched_resume_thread(ready, 1), -1);  // never suspended
        EXPECT_EQ(sched_suspend_thread(ready), ready);
        EXPECT_EQ(status_of(ready).status, SCHED_SUSPENDED);
        EXPECT_EQ(sched_suspend_thread(ready), ready);  // again: unchanged
        EXPECT_EQ(sched_suspend_thread(dormant), -1);
        EXPECT_EQ(status_of(sleeper).status, SCHED_READY);  // not yet run
        // The other thread at 20 is suspended at this point, so it is passed over. Otherwise it
        // would run its empty body and end here.
        sched_change_priority(0, 30, 1);                    // let the sleeper fall asleep
        sched_change_priority(0, 10, 1);
        EXPECT_EQ(status_of(sleeper).status, SCHED_WAITING);
        EXPECT_EQ(sched_suspend_thread(sleeper), sleeper);
        EXPECT_EQ(status_of(sleeper).status, SCHED_WAITING_SUSPENDED);
        EXPECT_EQ(sched_resume_thread(sleeper, 1), sleeper);
        EXPECT_EQ(status_of(sleeper).status, SCHED_WAITING);
        sched_suspend_thread(sleeper);
        EXPECT_EQ(sched_wakeup_thread(sleeper, 1), sleeper);  // the wait ends, the suspension stays
        EXPECT_EQ(status_of(sleeper).status, SCHED_SUSPENDED);
        EXPECT_EQ(sched_resume_thread(ready, 1), ready);
        EXPECT_EQ(status_of(ready).status, SCHED_READY);
        EXPECT_EQ(sched_resume_thread(sleeper, 1), sleeper);
        EXPECT_EQ(status_of(sleeper).status, SCHED_READY);
        // Checked here with threads still in the queues, and again after run has returned.
        EXPECT_EQ(sched_check_invariants(), "");
    },
        10);
    EXPECT_EQ(sched_check_invariants(), "");
}

// The suspend call does not return until another party resumes the thread. Meanwhile the less
// urgent thread at 30 gets its turn.
TEST_F(KernelTest, RunningThreadSuspendingItselfGivesUpTheProcessor) {
    int self = 0;
    run([&] {
        self = sched_current_thread_id();
        spawn([&] { note("other"); }, 30);
        note("suspends");
        sched_suspend_thread(0);
        note("resumed");
    },
        10);
    EXPECT_EQ(trace(), (Trace{"suspends", "other"}));
    EXPECT_EQ(status_of(self).status, SCHED_SUSPENDED);
    // The resume comes from outside the game threads, so the body finishes on its own thread. The
    // trace is read after idle for that reason.
    sched_resume_thread(self, 0);
    idle();
    EXPECT_EQ(trace().back(), "resumed");
}

TEST_F(KernelTest, BadIdsAndFullTable) {
    // Thread ids run from 1 to 255, so these are a negative id, the first one past the end and one
    // far beyond it.
    for (int id : {-1, 256, 1000}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(sched_start_thread(id, nullptr), -1);
        EXPECT_EQ(sched_terminate_thread(id), -1);
        EXPECT_EQ(sched_delete_thread(id), -1);
        EXPECT_EQ(sched_thread_status(id, nullptr), -1);
        EXPECT_EQ(sched_wakeup_thread(id, 0), -1);
        EXPECT_EQ(sched_suspend_thread(id), -1);
        EXPECT_EQ(sched_change_priority(id, 1, 0), -1);
    }
    // Id 0 is the calling game thread: none here.
    EXPECT_EQ(sched_thread_status(0, nullptr), -1);
    EXPECT_EQ(sched_wakeup_thread(0, 0), -1);
    EXPECT_EQ(sched_current_thread_id(), 0);
    EXPECT_EQ(sched_create_thread(run_body, 128, 0), -1);
    EXPECT_EQ(sched_create_thread(run_body, -1, 0), -1);
    std::vector<int> ids;
    // The threads are created but not started, so run_body is not entered with its null argument.
    // Priority 127 is accepted, while 128 and -1 were refused above.
    for (int i = 0; i < 255; ++i) ids.push_back(sched_create_thread(run_body, 127, 0));
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 255);
    // The full table is the cause of this failure: the same call succeeds two lines further on,
    // once slot 7 is free.
    EXPECT_EQ(sched_create_thread(run_body, 0, 0), -1);
    EXPECT_EQ(sched_delete_thread(7), 7);
    EXPECT_EQ(sched_create_thread(run_body, 0, 0), 7);  // lowest free slot
}

TEST_F(KernelTest, CallsOnTheCallerThatMakeNoSense) {
    run([&] {
        int self = sched_current_thread_id();
        EXPECT_GT(self, 0);
        // The caller can be neither terminated nor deleted through its own id, and waking is
        // refused for id 0 as well. Status does accept 0 and reports the caller.
        EXPECT_EQ(sched_terminate_thread(self), -1);
        EXPECT_EQ(sched_delete_thread(self), -1);
        EXPECT_EQ(sched_wakeup_thread(0, 1), -1);
        sched_thread_info info{};
        EXPECT_EQ(sched_thread_status(0, &info), int(SCHED_RUNNING));
        EXPECT_EQ(info.priority, 17);
        // The lambda is started through the fixture's common entry function, so that is the
        // address the table holds.
        EXPECT_EQ(info.entry, &KernelTest::run_body);
        note("ok");
    },
        17);
    EXPECT_EQ(trace(), (Trace{"ok"}));
}

TEST_F(KernelTest, EndedThreadIsDormantAndStartsAgainWithNewArgument) {
    static std::vector<intptr_t> seen;
    seen.clear();
    // The argument is a number carried in the pointer and is not dereferenced. The lambda captures
    // nothing, as an entry function must, and so writes to a static.
    sched_entry_fn entry = [](void* argument) { seen.push_back(reinterpret_cast<intptr_t>(argument)); };
    int id = sched_create_thread(entry, 10, 0);
    sched_start_thread(id, reinterpret_cast<void*>(intptr_t(1)));
    idle();
    EXPECT_EQ(status_of(id).status, SCHED_DORMANT);
    // A thread that has ended keeps its slot and can be started again under the same id with
    // another argument. Deleting it is what makes the id invalid.
    EXPECT_EQ(sched_start_thread(id, reinterpret_cast<void*>(intptr_t(2))), id);
    idle();
    EXPECT_EQ(seen, (std::vector<intptr_t>{1, 2}));
    EXPECT_EQ(sched_delete_thread(id), id);
    EXPECT_EQ(sched_thread_status(id, nullptr), -1);
}

// This exit ends the thread and frees its slot in one step, so the status is -1 and not dormant.
TEST_F(KernelTest, ExitWithDeleteFreesTheSlot) {
    int id = run([] { kernel_exit_delete_thread(); });
    EXPECT_EQ(sched_thread_status(id, nullptr), -1);
}

// Signals serve the longest waiter first. If the ended thread stayed at the head of the queue, the
// unit would go to it and the second thread would not wake.
TEST_F(KernelTest, TerminatedWaiterLeavesTheSemaphoreQueue) {
    run([&] {
        int sema = sched_create_sema(0, 0);
        int first = spawn(
            [&, sema] {
                sched_wait_sema(sema);
                note("first");
            },
            20);
        spawn(
            [&, sema] {
                sched_wait_sema(sema);
                note("second");
            },
            20);
        sched_change_priority(0, 30, 1);  // both wait now
        sched_change_priority(0, 10, 1);
        EXPECT_EQ(sched_terminate_thread(first), first);
        EXPECT_EQ(status_of(first).status, SCHED_DORMANT);
        sched_sema_info info{};
        sched_sema_status(sema, &info);
        // One waiter is left of two, so the termination itself took the thread out of the queue,
        // before any signal.
        EXPECT_EQ(info.waiting, 1);
        sched_signal_sema(sema, 1);
        note("signalled");
    },
        10);
    EXPECT_EQ(trace(), (Trace{"signalled", "second"}));
}

TEST_F(KernelTest, NativeCallLetsOtherThreadsRun) {
    run([&] {
        int waiter = sched_current_thread_id();
        // Less urgent than the caller, this thread gets the processor when the native call begins.
        // It also opens the gate on which that call waits, so a native call that kept the
        // processor would hang the test.
        spawn(
            [&, waiter] {
                note("other runs");
                EXPECT_EQ(status_of(waiter).status, SCHED_WAITING);
                EXPECT_EQ(status_of(waiter).wait_kind, SCHED_WAIT_NATIVE);
                EXPECT_EQ(sched_release_wait(waiter, 1), -1);  // a native call ends only by itself
                gate_.open();
            },
            20);
        static Gate* gate;
        // The callback is a plain function without captures. The pointer is assigned separately
        // because a static initialiser runs once and would keep the address of an earlier fixture
        // if the test were repeated.
        gate = &gate_;
        sched_run_native_call([](void*) { gate->wait(); }, nullptr);
        note("native call returned");
    },
        10);
    EXPECT_EQ(trace(), (Trace{"other runs", "native call returned"}));
}

// A native call gives up the interrupt lock while it runs and takes it back before it returns. If
// it kept the lock, the join inside the callback would wait forever for a handler that cannot
// start.
TEST_F(KernelTest, NativeCallWithInterruptsOffLetsHandlersRun) {
    static std::atomic<int> handled{0};
    handled = 0;
    sched_add_intc_handler(2, nullptr, nullptr, [](int) { return handled.fetch_add(1), 0; }, 1);
    sched_enable_intc(2, true);
    std::thread timer;
    run([&] {
        EXPECT_EQ(sched_disable_interrupts(), 1);
        static std::thread* timer_thread;
        timer_thread = &timer;
        sched_run_native_call(
            [](void*) {
                *timer_thread = std::thread([] { sched_raise_interrupt(2); });
                // Joining also leaves the std::thread object free for the second raise; assigning
                // to one that is still joinable would call std::terminate.
                timer_thread->join();  // the handler runs during the host work
            },
            nullptr);
        EXPECT_EQ(handled.load(), 1);
        EXPECT_EQ(sched_interrupt_lock_waiters(), 0);
        // The lock is held again: a raise now waits for the end of the section.
        *timer_thread = std::thread([] { sched_raise_interrupt(2); });
        while (sched_interrupt_lock_waiters() == 0) std::this_thread::yield();
        // The second raise is blocked on the lock, so the count is still 1. It reaches 2 after the
        // section ends, and the join makes that visible before the check.
        EXPECT_EQ(handled.load(), 1);
        sched_enable_interrupts();
        timer_thread->join();
        EXPECT_EQ(handled.load(), 2);
        note("done");
    });
    EXPECT_EQ(trace(), (Trace{"done"}));
}

// A handler ends the running thread: it goes on until its next kernel call, which ends it and
// gives back the interrupt lock it held.
TEST_F(KernelTest, ThreadEndedByAHandlerStopsAtItsNextKernelCall) {
    static int victim;
    sched_add_intc_handler(2, nullptr, nullptr, [](int) { return sched_terminate_thread(victim); }, 1);
    sched_enable_intc(2, true);
    run([&] {
        victim = sched_current_thread_id();
        spawn([&] { note("next thread"); }, 20);
        // The join guarantees that the termination has been requested before the next note, which
        // shows that the thread keeps running all the same.
        std::thread([] { sched_raise_interrupt(2); }).join();
        note("still running");
        EXPECT_EQ(sched_disable_interrupts(), 1);
        // The inner create call is evaluated first. The thread ends within this statement while it
        // holds the interrupt lock, so ending it has to release the lock too.
        sched_signal_sema(sched_create_sema(0, 0), 1);
        note("not reached");
    });
    EXPECT_EQ(trace(), (Trace{"still running", "next thread"}));
    EXPECT_EQ(sched_thread_status(victim, nullptr), int(SCHED_DORMANT));
    // Were the lock still held by the ended thread, this raise would block the test.
    sched_raise_interrupt(2);  // the lock is free again
    EXPECT_EQ(sched_interrupt_lock_waiters(), 0);
}

// The threads get ids 1 to 6 in order of creation, starting with the body itself, and each shows a
// different state in the dump.
TEST_F(KernelTest, DumpListsEveryLiveThread) {
    LogCapture log;
    run([&] {
        int sema = sched_create_sema(0, 0);
        spawn([] { sched_sleep_thread(); }, 20);
        spawn([sema] { sched_wait_sema(sema); }, 21);
        // The clock does not advance during the body, so the full 2500 microseconds remain and the
        // dump prints 2.5 ms.
        spawn([] { sched_delay_thread(2500); }, 22);
        int suspended = spawn([] { sched_sleep_thread(); }, 23);
        sched_change_priority(0, 40, 1);  // all four block
        sched_change_priority(0, 10, 1);
        // Spawned after the caller is back at 10, so it does not get to run and is listed as
        // ready.
        spawn([] {}, 24);
        create([] {}, 25);  // dormant: not listed
        sched_suspend_thread(suspended);
        sched_disable_interrupts();
        sched_dump("a test");
        sched_enable_interrupts();
    },
        10);
    auto lines = log.lines();
    // One heading and six threads make seven lines. This is an assertion because the loop below
    // indexes that far.
    ASSERT_EQ(lines.size(), 7u) << log.text();
    EXPECT_EQ(lines[0], "sched: the game threads (a test): 6, thread 1 on the CPU");
    const char* expected[] = {
        "sched: thread 1, priority 10 (10 at start), interrupts off: running; ",
        "sched: thread 2, priority 20 (20 at start): sleeping; ",
        "sched: thread 3, priority 21 (21 at start): waiting for semaphore 1 (count 0, 1 waiting); ",
        "sched: thread 4, priority 22 (22 at start): delayed (2.5 ms left); ",
        "sched: thread 5, priority 23 (23 at start): sleeping, suspended; ",
        "sched: thread 6, priority 24 (24 at start): ready; ",
    };
    // Searching backwards from position 0 can match only at the start, so this compares prefixes.
    // What follows the last semicolon is left unchecked.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[i + 1].rfind(expected[i], 0), 0u) << lines[i + 1];
}

TEST_F(KernelTest, GameThreadsRoundTowardZeroAndFlushDenormals) {
    static volatile float third, tiny;
    // Both start with values that differ from the expected results, so a body that did not run
    // would fail the checks.
    third = 0;
    tiny = 1;
    run([&] {
#if defined(__i386__) || defined(__x86_64__)
        // In the control register, 0x6000 selects rounding toward zero, 0x8000 flushes denormal
        // results and 0x0040 treats denormal inputs as zero.
        EXPECT_EQ(_mm_getcsr() & 0xE040u, 0xE040u);
        EXPECT_EQ(_mm_getcsr() & 0x1F80u, 0x1F80u);  // exceptions stay masked
#endif
        // Volatile operands force the arithmetic to happen at run time under the thread's own
        // settings, not in the compiler with default rounding.
        volatile float one = 1, three = 3, small = 1e-20f;
        third = -one / three;
        // The first product would be about 1e-40, below the smallest normal float of about
        // 1.18e-38. Kept as a denormal, it would give about 1e-34 after scaling, so a zero shows
        // that it was flushed.
        tiny = small * small * 1e6f;  // a denormal product is flushed to zero
    });
    EXPECT_EQ(third, -0.333333313465118408203125f);  // toward zero, not to nearest
    EXPECT_EQ(tiny, 0.0f);
}

// Without a game thread there is no interrupt state to change, so the first call returns 0 and the
// matching call has nothing to undo. Sleep and delay return -1 instead of blocking the calling
// host thread.
TEST_F(KernelTest, InterruptsOffOutsideGameThreadsDoesNothing) {
    EXPECT_EQ(kernel_interrupts_off(), 0);
    kernel_interrupts_on();
    EXPECT_EQ(sched_interrupt_lock_waiters(), 0);
    EXPECT_EQ(sched_sleep_thread(), -1);
    EXPECT_EQ(sched_delay_thread(10), -1);
}

}  // namespace
