// Host half of the scheduler: POSIX threads for the portable build and its tests.
#include <pthread.h>

#include <csetjmp>
#include <cerrno>
#include <cstdio>

#include "kernel/sched_os.h"

namespace {
// Where an ended game thread leaves its stack. Like _endthreadex on Windows, ending skips the
// destructors of the frames left: unwinding them (pthread_exit) would cross noexcept
// destructors that made the last kernel call, and abort the process.
thread_local std::jmp_buf* t_exit_point = nullptr;

void run_game_thread(void* block) {
    std::jmp_buf exit_point;
    if (setjmp(exit_point) == 0) {
        t_exit_point = &exit_point;
        sched_host_thread_main(block);
    }
    t_exit_point = nullptr;
}

void* host_routine(void* block) {
    run_game_thread(block);
    return nullptr;
}
}  // namespace

bool sched_os_spawn(void* block, uint32_t stack_size, void** handle, int* error) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_size);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int result = pthread_create(&thread, &attributes, host_routine, block);
    pthread_attr_destroy(&attributes);
    *handle = nullptr;
    if (result != 0) *error = result;
    return result == 0;
}

void sched_os_close(void*) {}

void sched_os_name_thread(int id) {
    char name[16];  // the system's limit, the end included
    std::snprintf(name, sizeof name, "game thread %d", id);
    pthread_setname_np(pthread_self(), name);
}

void sched_os_end_thread() {
    if (t_exit_point) std::longjmp(*t_exit_point, 1);
    pthread_exit(nullptr);  // a thread that is no game thread
}

void* sched_os_duplicate(void*) { return nullptr; }

bool sched_os_is_current(void*) { return true; }

void sched_os_threads_report(void* const*, int count, const char*, void (*heading)(int, void*), void* context) {
    for (int i = 0; i < count; ++i) heading(i, context);
}

void sched_os_symbol(sched_entry_fn entry, char* buffer, int size) {
    std::snprintf(buffer, size_t(size), "%p", reinterpret_cast<void*>(entry));
}
