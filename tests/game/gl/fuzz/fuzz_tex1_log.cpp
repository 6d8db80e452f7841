// The log, heap and field entry points for the Tex1 fuzz target's libFuzzer build
// (scripts/fuzz): silent, so that the fuzzer needs none of the game's platform layer.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>

int gamePrintf(const char*, ...) { return 0; }
int gameVprintf(const char*, va_list) { return 0; }
bool log_once(const char*, const char*) { return false; }
int log_printf(const char*, ...) { return 0; }
int log_vprintf(const char*, va_list) { return 0; }
[[noreturn]] void fatal_error(const char*, ...) { std::abort(); }
void* gameHeapAllocArray(size_t count, size_t size) { return std::calloc(count, size); }
void gameHeapFree(void* pointer) { std::free(pointer); }
int64_t rvgFieldWait(int n) { return n; }
void rvgFieldsStart() {}
void rvgFieldsStop() {}
