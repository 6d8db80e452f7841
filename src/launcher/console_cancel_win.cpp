/*
 * Carries a console Ctrl+C or Ctrl+Break from Windows' handler thread to the install's listener
 * through one atomic flag.
 */
#include "launcher/console_cancel.h"

#include <atomic>

namespace launcher {
namespace {
std::atomic<int> g_cancel{0};
}  // namespace

BOOL WINAPI console_control(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        g_cancel.store(1);
        return TRUE;
    }
    return FALSE;
}

bool console_cancel_requested() { return g_cancel.load() != 0; }

}  // namespace launcher
