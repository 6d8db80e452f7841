// The locks of the console's storage services: one kernel semaphore (count 1) for host files,
// one for disc reads and one for streams, so that game threads block the kernel's way.
#pragma once

int storage_host_file_lock();
int storage_disc_lock();
int storage_stream_lock();

// The initialiser of the console's modules: makes the disc and stream locks. Registered with
// the module loader at start, which runs it once at boot.
void storage_modules_init();
void storage_register_modules_initializer();

// Blocking host work: from a game thread it runs as a native call, so other game threads run.
template <class F>
void storage_native(F&& work);

// Tests: forget the locks (the kernel's tables were reset).
void storage_forget_locks();

#include "kernel/sched.h"

template <class F>
void storage_native(F&& work) {
    sched_run_native_call([](void* argument) { (*static_cast<F*>(argument))(); }, &work);
}
