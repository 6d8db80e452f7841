#include "support/test_exit.h"

#include <windows.h>

#include <cstdio>

// An ordinary exit under Wine also runs the exit handlers of the Unix libraries behind
// Direct3D (Mesa, LLVM), and Wine kills a process that has not ended half a second after it
// asked to: on a busy machine that made finished test programs end with status 137. Every
// test has torn down its own threads and objects by now, so the program ends here with its
// own exit code and nothing left to run.
void test_exit(int code) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(code));
    ExitProcess(UINT(code));
}
