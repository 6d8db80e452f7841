// How a test program ends once its tests have run.
#pragma once

#include <string>

// Ends the program with `code` at once, its output flushed. Never returns.
[[noreturn]] void test_exit(int code);

// The watch over the program's end: armed when its tests have run, it fails the program when it
// has not ended `seconds` later, naming the threads still running (each thread of the process by
// its name, the kernel's game threads by id, state and entry) on standard error, so that a hang
// at the end costs seconds and says where it is. Arming again moves the limit; disarming stops
// the watch.
void test_exit_watch(double seconds);
void test_exit_unwatch();
// The seconds the test main gives a program's end: KZ8_TEST_EXIT_SECONDS, or 10.
double test_exit_seconds();
// What the watch found when its time ran out, as it writes it.
std::string test_exit_report(double seconds);

// Makes a crash say where it happened: the program's standard output unbuffered (so that what the
// tests printed before it is not lost with the process), and, on Windows, a crash on any thread
// reported on standard error by its exception code, place and thread before the program ends.
void test_report_crashes();

// The operating system's halves: every thread of the process but the caller, a line each; and
// the report written straight to standard error (no runtime lock), the process then ended with
// the code at once.
std::string test_thread_names();
[[noreturn]] void test_exit_failed(const std::string& report, int code);
