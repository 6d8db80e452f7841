/*
 * Builds one line of text from whichever memory figures are known, appending each group in turn to
 * the caller's buffer. The running length links the calls: it marks where the next group goes and,
 * once above 0, that a separator is due.
 */
#include "kernel/memory_line.h"

#include <cstdarg>
#include <cstdio>

namespace {

unsigned megabytes(uint64_t bytes) { return unsigned(bytes >> 20); }

// Appends to the text so far, cutting what does not fit.
void append(char* buffer, int size, int& used, const char* format, ...) __attribute__((format(printf, 4, 5)));
void append(char* buffer, int size, int& used, const char* format, ...) {
    if (used >= size - 1) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer + used, size_t(size - used), format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length it wanted, not what it wrote, hence the cap: with size 10, used
    // 8 and n 5, used becomes 9 and later calls return at once.
    used = used + n < size - 1 ? used + n : size - 1;
}

}  // namespace

void memory_line_format(const memory_figures& f, char* buffer, int size) {
    if (size <= 0) return;
    buffer[0] = 0;
    int used = 0;
    if (f.have_virtual)
        append(buffer, size, used, "virtual %u MB of %u", megabytes(f.virtual_used), megabytes(f.virtual_total));
    if (f.have_process)
        append(buffer, size, used, "%sprivate %u MB, working set %u MB", used ? ", " : "", megabytes(f.private_bytes),
               megabytes(f.working_set));
    if (f.have_gpu)
        append(buffer, size, used, "%sGPU local %u MB of %u, non-local %u MB", used ? "; " : "",
               megabytes(f.gpu_local_used), megabytes(f.gpu_local_budget), megabytes(f.gpu_non_local_used));
    if (!f.have_virtual && !f.have_process && !f.have_gpu) append(buffer, size, used, "not known");
}

