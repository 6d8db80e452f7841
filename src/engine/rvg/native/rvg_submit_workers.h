// The submit workers and the jobs of replayed runs (Direct3D side). While a replayed run is
// executed the executor's submissions go into a job; at the run's end (or when the job is full,
// or when something waits for the submit thread) the job is dispatched: a splice record goes into
// the submit stream and a worker takes the job. The worker builds it once the submit thread has
// reached the splice (the job's draws change the targets' notes the submit thread keeps, so they
// are made while it waits), and the submit thread splices the recorded calls into the D3D queue.
// With no workers the submit thread builds the job itself when it reaches it.
#pragma once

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
bool rvg_job_full();
// Jobs dispatched since the start, and those that went to workers.
unsigned rvg_jobs_dispatched();
unsigned rvg_jobs_to_workers();
