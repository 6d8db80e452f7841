// The unhandled-exception filter and its minidump, for the programs' Windows code.
#pragma once

#include <windows.h>

#include "kernel/crash.h"

LONG WINAPI crash_filter(EXCEPTION_POINTERS* pointers);
void crash_write_dump(EXCEPTION_POINTERS* pointers);
