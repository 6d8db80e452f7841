// The sampling profiler's Windows half: registration, the profiler thread that suspends each
// registered thread about once a millisecond to read its instruction and stack pointers, and the
// naming of addresses through the debug-help symbol handler (initialised by crash_install).
#include <windows.h>
// dbghelp.h needs windows.h first.
#include <dbghelp.h>
#include <timeapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "base/log/log.h"
#include "engine/d3d/rvg_d3d_services.h"
#include "engine/diag/sample_prof.h"

namespace {

// Filled by the thread being registered before it is counted; after that the profiler thread works
// on it without the lock.
struct SampledThread {
    char name[32];
    HANDLE handle;
    uintptr_t stack_base;
    SampleCounts counts;
};

SampledThread g_prof_threads[kSampleThreads];
// Slots below this count are complete and are not given back, so the profiler can walk them
// without taking the lock.
std::atomic<int> g_prof_registered{0};
std::mutex g_prof_lock;
// Seconds between reports; negative while the setting has not been read, and nothing is sampled
// unless it is positive.
int g_prof_interval = -1;
uintptr_t g_prof_image_start = 0, g_prof_image_end = 0;
// Bases of modules already handed to the symbol handler, so that each is loaded once.
std::set<uintptr_t> g_prof_modules;

// The read is unguarded and the result is constant, so the caller must pass an address with six
// readable bytes before it.
bool prof_read_before(uint64_t address, uint8_t out[6]) {
    std::memcpy(out, reinterpret_cast<const void*>(uintptr_t(address) - 6), 6);
    return true;
}

std::string prof_file_part(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

std::string prof_symbol_name(uint64_t address) {
    // SYMBOL_INFO ends in a one-character name array; the extra bytes give the name its room.
    alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + 256] = {};
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 255;
    DWORD64 offset = 0;
    if (SymFromAddr(GetCurrentProcess(), DWORD64(address), &offset, symbol)) return symbol->Name;
    return "";
}

// An address inside the executable gives the bare function name, one outside gives its module as
// well, in the form [module!function], and "?" stands for what could not be found.
std::string sample_prof_symbol(uint64_t address, bool inside, void*) {
    if (inside) {
        std::string name = prof_symbol_name(address);
        return name.empty() ? "?" : name;
    }
    HMODULE module = nullptr;
    std::string module_name = "?";
    // The reference count is left alone, so there is no handle to release afterwards.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(uintptr_t(address)), &module)) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(module, path, MAX_PATH);
        module_name = prof_file_part(path);
        if (g_prof_modules.insert(uintptr_t(module)).second) {
            SymLoadModuleEx(GetCurrentProcess(), nullptr, path, nullptr, DWORD64(uintptr_t(module)), 0, nullptr, 0);
        }
    }
    std::string symbol = prof_symbol_name(address);
    return "[" + module_name + (symbol.empty() ? "" : "!" + symbol) + "]";
}

std::string sample_prof_line(uint64_t address, void*) {
    IMAGEHLP_LINE64 line{};
    line.SizeOfStruct = sizeof line;
    DWORD offset = 0;
    if (!SymGetLineFromAddr64(GetCurrentProcess(), DWORD64(address), &offset, &line) || !line.FileName) return "";
    char text[300];
    std::snprintf(text, sizeof text, "%s:%lu", prof_file_part(line.FileName).c_str(), static_cast<unsigned long>(line.LineNumber));
    return text;
}

void prof_sample(SampledThread& t) {
    constexpr int kWord = int(sizeof(uintptr_t));
    uintptr_t words[4096 / kWord];
    // From here to the resume nothing may allocate or take a lock: the stopped thread could be
    // holding it, and both would then hang. Hence the fixed buffer, and the counting is left until
    // after the resume.
    if (SuspendThread(t.handle) == DWORD(-1)) return;
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    // SuspendThread can return before the thread has really stopped; reading its context waits for
    // that, so the stack holds still for the copy.
    bool read = GetThreadContext(t.handle, &context) != 0;
#if defined(_WIN64)
    uintptr_t ip = uintptr_t(context.Rip), sp = uintptr_t(context.Rsp);
#else
    uintptr_t ip = uintptr_t(context.Eip), sp = uintptr_t(context.Esp);
#endif
    bool outside = read && (ip < g_prof_image_start || ip >= g_prof_image_end);
    int n = 0;
    // The stack pointer must lie below the base, or the subtraction that follows would wrap to a
    // huge length.
    if (read && sp != 0 && sp < t.stack_base) {
        int most = (outside ? 4096 : 512) / kWord;
        // The copy ends at the stack's high end: with 80 bytes left, a 64-bit build takes 10 words
        // instead of its usual 64 or 512.
        uintptr_t available = (t.stack_base - sp) / kWord;
        n = available < uintptr_t(most) ? int(available) : most;
        std::memcpy(words, reinterpret_cast<const void*>(sp), size_t(n) * kWord);
    }
    ResumeThread(t.handle);
    if (!read) return;
    uint64_t stack[4096 / kWord];
    for (int i = 0; i < n; ++i) stack[i] = words[i];
    sample_prof_count(&t.counts, ip, outside, stack, n, g_prof_image_start, g_prof_image_end, prof_read_before);
}

DWORD WINAPI sample_prof_thread(void*) {
    // Without the finer timer a one-millisecond sleep can last a whole default tick, about 15 ms.
    timeBeginPeriod(1);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    auto base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + uintptr_t(dos->e_lfanew));
    // The image bounds must be set before the first sample, which sorts addresses by them.
    g_prof_image_start = base;
    g_prof_image_end = base + nt->OptionalHeader.SizeOfImage;
    const SampleNames names{sample_prof_symbol, sample_prof_line, nullptr};
    for (;;) {
        // Taken anew after each report, so the time spent naming and printing does not shorten the
        // next sampling period.
        ULONGLONG deadline = GetTickCount64() + ULONGLONG(g_prof_interval) * 1000;
        while (GetTickCount64() < deadline) {
            Sleep(1);
            // Loaded again each round, so threads that register later are picked up.
            int n = g_prof_registered.load();
            for (int i = 0; i < n; ++i) prof_sample(g_prof_threads[i]);
        }
        int n = g_prof_registered.load();
        for (int i = 0; i < n; ++i) {
            sample_prof_report(g_prof_threads[i].name, &g_prof_threads[i].counts, names, g_prof_image_start, g_prof_image_end);
        }
    }
}

}  // namespace

void sample_prof_add_thread(const char* name) {
    std::lock_guard lock(g_prof_lock);
    if (g_prof_interval < 0) {
        g_prof_interval = sample_prof_interval(std::getenv("KZ8PC_SAMPLE"));
        if (g_prof_interval > 0) {
            log_printf("sample prof: KZ8PC_SAMPLE=%d: the renderer's threads sampled, reported every %d s", g_prof_interval,
                       g_prof_interval);
        }
    }
    int n = g_prof_registered.load();
    if (g_prof_interval <= 0 || n >= kSampleThreads) return;
    SampledThread& t = g_prof_threads[n];
    HANDLE handle = nullptr;
    // GetCurrentThread returns a pseudo handle that means whichever thread uses it, so the
    // profiler needs a real one made here.
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle,
                         THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, 0)) {
        return;
    }
    std::snprintf(t.name, sizeof t.name, "%s", name);
    t.handle = handle;
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    t.stack_base = uintptr_t(high);
    t.counts = SampleCounts{};
    // Done last, because the profiler may sample the slot as soon as it is counted.
    g_prof_registered.exchange(n + 1);
    // The first registration starts the one profiler thread, with the interval already known;
    // closing the handle does not end it.
    if (n == 0) {
        HANDLE thread = CreateThread(nullptr, 0, sample_prof_thread, nullptr, 0, nullptr);
        if (thread) CloseHandle(thread);
    }
}
