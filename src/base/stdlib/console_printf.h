// The console library's printf: host formatting rules, written to the log as it is.
#pragma once

#include "base/log/log.h"

int console_printf(const char* format, ...) KZ8_PRINTF(1, 2);
int console_puts(const char* text);
