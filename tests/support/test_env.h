// Environment switches set and cleared by tests (an empty or null value clears the variable).
#pragma once

#include <cstdlib>

inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value && *value) setenv(name, value, 1);
    else unsetenv(name);
#endif
}
