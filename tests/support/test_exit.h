// How a test program ends once its tests have run.
#pragma once

// Ends the program with `code` at once, its output flushed. Never returns.
[[noreturn]] void test_exit(int code);
