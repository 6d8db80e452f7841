// Ctrl+C and Ctrl+Break during a console install: the key asks the install to stop at its next
// file instead of ending the process, so the old data folder is kept and the exit code tells.
#pragma once

#include <windows.h>

namespace launcher {

// The console control handler (Windows calls it on a thread of its own): Ctrl+C and Ctrl+Break
// set the cancel flag and are reported handled; every other event is passed on.
BOOL WINAPI console_control(DWORD event);
// The flag, set once and never cleared for the rest of the process.
bool console_cancel_requested();

}  // namespace launcher
