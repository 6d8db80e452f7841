#include "support/test_exit.h"

#include <cstdlib>

void test_exit(int code) { std::exit(code); }
