// The end of the program, at once.
#pragma once

// Ends the process with `code` at once: no exit handler of any library runs (under Wine those of
// the Unix libraries behind Direct3D would, and Wine kills a process still running them half a
// second after it asked to end). The caller flushes what it wants kept first. The end is made by
// a thread of its own, which nothing else knows of: under Wine a thread that another holds
// suspended (a sampling profiler's) at the moment it ends the process stays held for ever once
// that other thread is gone, and the process with it. Never returns.
[[noreturn]] void process_end(int code);
