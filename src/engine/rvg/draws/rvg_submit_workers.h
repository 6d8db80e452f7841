// The submit workers and the jobs of replayed runs (Direct3D side). While a replayed run is
// executed the executor's submissions go into a job; at the run's end (or when the job is full,
// or when something waits for the submit thread) the job is dispatched: a splice record goes into
// the submit stream and a worker takes the job. The worker builds it at once, ahead of the submit
// thread, once every earlier write into a target the job reads as a texture has been consumed; the
// alpha bounds its draws change are noted and made by the submit thread at the splice, which copies
// the recorded calls into the D3D queue at the job's place. With no workers the submit thread
// builds the job itself when it reaches it.
#pragma once

#include <cstdint>

// Reads KZ8PC_RVG_WORKERS and starts the workers (once, after the submit thread's start).
void rvg_workers_start();
// Stops the workers that run and starts `count` (at most 8) in their place; the number started.
int rvg_workers_start_count(int count);
void rvg_workers_stop();
int rvg_workers_running();

// Executor side: a job opened while the frame is routed through the submit thread; dispatched
// (nothing queued for a job that holds nothing); dispatched and opened again once it is full.
// `close` is what closes the job when something waits for the submit thread while it is open.
bool rvg_job_open(void (*close)());
void rvg_job_dispatch();
bool rvg_job_is_open();
// Executor side: `signal` is set once the open job has been built (before it is spliced).
class RvgJobSignal;
void rvg_job_after_build(RvgJobSignal* signal);
bool rvg_job_full();
// Executor side: a record that may change `target`'s alpha bound was queued (or went into the
// open job); the job that reads `target` as a texture (its state handed over while a job is open).
struct NativeTarget;
void rvg_job_target_written(NativeTarget* target);
void rvg_job_target_read(const NativeTarget* target);
// Executor side: whether the open job's draws write into `target`.
bool rvg_job_draws_into(const NativeTarget* target);
// On a submit worker building a job: a change of `target`'s alpha bound is noted for the splice
// (true) instead of being made; a bound read is given the changes this job has noted.
bool rvg_job_alpha_note(NativeTarget* target, int32_t low, int32_t high, bool written, bool covering);
void rvg_job_alpha_seen(const NativeTarget* target, int32_t* low, int32_t* high);
// The draw states a job's builder was handed as items since the start: the replayed run's
// recorded state with the executor's texture side (state items), and a texture side alone over
// the state item before it (texture items). Other states go whole.
void rvg_job_items_counted(uint32_t* state_items, uint32_t* texture_items);
// Jobs dispatched since the start, and those that went to workers.
unsigned rvg_jobs_dispatched();
unsigned rvg_jobs_to_workers();
