// Crash reports: the unhandled-exception filter that logs the exception, the thread, memory
// figures, the registers and a guessed stack, and writes a minidump and the report's text
// beside the program; and the address formatting and thread report the kernel's dump uses.
#include <windows.h>
// dbghelp.h needs windows.h first.
#include <dbghelp.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/log/log.h"
#include "kernel/crash_rules.h"
#include "kernel/crash_win.h"
#include "kernel/memory_line.h"
#include "kernel/sched.h"

namespace {

// The loaded program's address range, set by crash_install. Until then both are 0 and
// crash_in_module is false for every address.
uintptr_t g_module_start = 0;
uintptr_t g_module_end = 0;
bool g_symbols = false;
// Set by the first crash to reach the filter and not cleared again.
std::atomic<bool> g_reported{false};

// A single thread's report copies the other thread's stack here.
constexpr size_t stack_copy_words = 65536;
// 256 KB of static storage, so a single thread's report needs no allocation. It is shared, so
// crash_thread_report must not run twice at the same time.
uint32_t g_stack_copy[stack_copy_words];

// The report's lines, kept for its text file as they are logged.
char g_report[65536];
size_t g_report_used = 0;

// A line is cut to 1023 bytes. One that no longer fits in g_report with its line end is left out
// of the text file as a whole, but it still goes to the log.
KZ8_PRINTF(1, 2) void report_line(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    // The finished line goes through "%s", since it may hold percent signs of its own.
    log_printf("%s", line);
    size_t length = std::strlen(line);
    if (g_report_used + length + 2 < sizeof g_report) {
        std::memcpy(g_report + g_report_used, line, length);
        g_report_used += length;
        g_report[g_report_used++] = '\r';
        g_report[g_report_used++] = '\n';
    }
}

// Asks Windows about each memory region the range touches, because a range can begin in one and
// end in the next. With 7 bytes wanted and 3 left in the region, the loop goes round again for the
// other 4.
bool readable(const void* address, size_t size) {
    MEMORY_BASIC_INFORMATION info;
    auto at = reinterpret_cast<uintptr_t>(address);
    while (size > 0) {
        if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) return false;
        const DWORD readable_kinds = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                     PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        // Guard pages count as unreadable: touching one raises an exception and uses up the guard.
        if (info.State != MEM_COMMIT || !(info.Protect & readable_kinds) || (info.Protect & PAGE_GUARD)) return false;
        uintptr_t region_end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (region_end - at >= size) return true;
        size -= region_end - at;
        at = region_end;
    }
    return true;
}

// The program's full path with its file name replaced; false without a backslash.
bool beside_program(const char* name, char* path, size_t size) {
    char program[520];
    DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
    // A result as large as the buffer means that the path was cut.
    if (n == 0 || n >= sizeof program) return false;
    char* slash = std::strrchr(program, '\\');
    if (!slash) return false;
    // Keeps the backslash and drops the file name after it.
    slash[1] = 0;
    int written = std::snprintf(path, size, "%s%s", program, name);
    return written > 0 && size_t(written) < size;
}

// Creates the first report file not yet there (never replacing an earlier report) and gives
// its stem's path, without the extension.
HANDLE create_new_report(const char* extension, char* stem_path, size_t size) {
    for (int attempt = 1; attempt <= crash_report_attempts; ++attempt) {
        char stem[64], name[80];
        if (!crash_report_stem(attempt, stem, sizeof stem)) return INVALID_HANDLE_VALUE;
        std::snprintf(name, sizeof name, "%s%s", stem, extension);
        char path[600];
        if (!beside_program(name, path, sizeof path)) return INVALID_HANDLE_VALUE;
        // CREATE_NEW tests for the name and takes it in one step, so two processes can't both get
        // the same file.
        HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            beside_program(stem, stem_path, size);
            return file;
        }
        DWORD error = GetLastError();
        // Only a name already in use leads to the next attempt. Another error, such as a folder
        // that can't be written to, ends the search.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

// The report's text under the dump's name with ".txt", or the first free name when there is
// no dump.
void write_report_text(const char* dump_stem) {
    char path[600];
    HANDLE file = INVALID_HANDLE_VALUE;
    if (dump_stem[0]) {
        std::snprintf(path, sizeof path, "%s.txt", dump_stem);
        file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Reached without a dump name, or when the text file under that name could not be created.
    if (file == INVALID_HANDLE_VALUE) {
        char stem[600] = "";
        file = create_new_report(".txt", stem, sizeof stem);
        std::snprintf(path, sizeof path, "%s.txt", stem);
    }
    if (file == INVALID_HANDLE_VALUE) {
        log_printf("crash: could not write the report's text beside the program (error %u)", unsigned(GetLastError()));
        return;
    }
    DWORD written = 0;
    // A short write counts as a failure too.
    bool ok = WriteFile(file, g_report, DWORD(g_report_used), &written, nullptr) && written == g_report_used;
    CloseHandle(file);
    if (ok)
        log_printf("crash: report written to %s", path);
    else
        log_printf("crash: could not write %s", path);
}

#if defined(_WIN64)
// The same two registers under each build's names, so the code that reads them needs no condition
// of its own.
uintptr_t context_ip(const CONTEXT& c) { return uintptr_t(c.Rip); }
uintptr_t context_sp(const CONTEXT& c) { return uintptr_t(c.Rsp); }
#else
uintptr_t context_ip(const CONTEXT& c) { return uintptr_t(c.Eip); }
uintptr_t context_sp(const CONTEXT& c) { return uintptr_t(c.Esp); }
#endif

// Writes the minidump under the first free name; gives its stem, or an empty text.
void write_dump(EXCEPTION_POINTERS* pointers, char* stem, size_t size) {
    // The stem stays empty only when no file could be created. After a failed dump it still names
    // the text report.
    stem[0] = 0;
    char found[600] = "";
    HANDLE file = create_new_report(".dmp", found, sizeof found);
    if (file == INVALID_HANDLE_VALUE) return;
    char path[610];
    std::snprintf(path, sizeof path, "%s.dmp", found);
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    exception.ThreadId = GetCurrentThreadId();
    exception.ExceptionPointers = pointers;
    // The exception pointers belong to this process itself, not to another one that is being
    // dumped.
    exception.ClientPointers = FALSE;
    // Adds global data, unloaded modules, memory that the stacks point to and thread details,
    // without writing out the full memory.
    auto kind = MINIDUMP_TYPE(MiniDumpWithDataSegs | MiniDumpWithUnloadedModules |
                              MiniDumpWithIndirectlyReferencedMemory | MiniDumpWithThreadInfo);
    if (MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, kind, pointers ? &exception : nullptr,
                          nullptr, nullptr)) {
        CloseHandle(file);
        report_line("crash: minidump written to %s", path);
        std::snprintf(stem, size, "%s", found);
        return;
    }
    // Read before CloseHandle and DeleteFileA, which can replace the error code.
    DWORD error = GetLastError();
    CloseHandle(file);
    DeleteFileA(path);
    report_line("crash: could not write %s (error 0x%08X; Windows keeps its own in %%LOCALAPPDATA%%\\CrashDumps)", path,
                unsigned(error));
    // The report's text still takes this name.
    std::snprintf(stem, size, "%s", found);
}

}  // namespace

bool crash_in_module(uintptr_t address) { return address >= g_module_start && address < g_module_end; }

// A guess from the bytes before the address: a stale return address or a number that happens to
// fit passes as well. The margin of 8 keeps the 7 bytes read inside the image.
bool crash_looks_like_return(uintptr_t address) {
    if (!crash_in_module(address) || address < g_module_start + 8) return false;
    const auto* before = reinterpret_cast<const uint8_t*>(address - 7);
    if (!readable(before, 7)) return false;
    return crash_bytes_end_with_call(before);
}

// Falls back step by step: symbol with file and line, symbol alone, then the offset from the
// program's start. The last form means something only for an address inside the program, which the
// callers here test first.
void crash_symbol(uintptr_t address, char* buffer, int size) {
    if (size <= 0) return;
    if (g_symbols) {
        // SYMBOL_INFO is followed by the name in the same storage, hence the extra 256 bytes for
        // 255 characters and the terminator.
        alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + 256];
        auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
        std::memset(storage, 0, sizeof storage);
        symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol->MaxNameLen = 255;
        DWORD64 offset = 0;
        if (SymFromAddr(GetCurrentProcess(), DWORD64(address), &offset, symbol)) {
            IMAGEHLP_LINE64 line{};
            line.SizeOfStruct = sizeof line;
            DWORD line_offset = 0;
            if (SymGetLineFromAddr64(GetCurrentProcess(), DWORD64(address), &line_offset, &line) && line.FileName) {
                const char* file = line.FileName;
                // Keeps what follows the last separator of either kind.
                for (const char* p = line.FileName; *p; ++p)
                    if (*p == '\\' || *p == '/') file = p + 1;
                std::snprintf(buffer, size_t(size), "%s+0x%X (%s:%u)", symbol->Name, unsigned(offset), file,
                              unsigned(line.LineNumber));
            } else {
                std::snprintf(buffer, size_t(size), "%s+0x%X", symbol->Name, unsigned(offset));
            }
            return;
        }
    }
    std::snprintf(buffer, size_t(size), "kz8pc+0x%X", unsigned(address - g_module_start));
}

namespace {

// One thread's registers and the top of its stack, taken while it was held.
struct HeldThread {
    HANDLE handle = nullptr;
    bool held = false;
    DWORD hold_error = 0;
    bool have_context = false;
    DWORD context_error = 0;
    CONTEXT context{};
    uint32_t* stack = nullptr;
    size_t capacity = 0;  // words
    // How many 32-bit words were copied, in the 64-bit build too.
    size_t words = 0;
};

void hold(HeldThread& t) {
    t.held = SuspendThread(t.handle) != DWORD(-1);
    if (!t.held) t.hold_error = GetLastError();
}

// Reads a held thread's registers and copies its stack, then lets it go.
void copy_and_release(HeldThread& t) {
    if (!t.held) return;
    t.context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    // SuspendThread only asks for the stop; GetThreadContext returns once the thread has really
    // stopped, so the stack is read after it.
    t.have_context = GetThreadContext(t.handle, &t.context) != 0;
    t.context_error = t.have_context ? 0 : GetLastError();
    uintptr_t sp = t.have_context ? context_sp(t.context) : 0;
    MEMORY_BASIC_INFORMATION info;
    if (t.have_context && VirtualQuery(reinterpret_cast<const void*>(sp), &info, sizeof info) &&
        info.State == MEM_COMMIT) {
        // The stack grows down, so the part in use runs from the stack pointer to the region's
        // end. With sp at 0x8F000 and the end at 0x90000, 4096 bytes or 1024 words are copied, at
        // most the capacity.
        uintptr_t end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
        t.words = std::min<size_t>((end - sp) / sizeof(uint32_t), t.capacity);
        std::memcpy(t.stack, reinterpret_cast<const void*>(sp), t.words * sizeof(uint32_t));
    }
    ResumeThread(t.handle);
}

// Works from the copy alone, after the thread has been let go, so logging and symbol lookup can't
// block on it.
void write_report(const HeldThread& t, const char* prefix) {
    if (!t.held) {
        log_printf("%scould not hold the thread (error %u)", prefix, unsigned(t.hold_error));
        return;
    }
    if (!t.have_context) {
        log_printf("%sno context (error %u)", prefix, unsigned(t.context_error));
        return;
    }
    char text[512];
    if (crash_in_module(context_ip(t.context))) {
        crash_symbol(context_ip(t.context), text, sizeof text);
        log_printf("%sat %s", prefix, text);
    }
    int lines = 0, repeats = 0;
    // A return address seen higher up the stack is counted, not listed again.
    uintptr_t listed[40];
    // The copy is read word by word at the program's pointer width.
    size_t pointers = t.words * sizeof(uint32_t) / sizeof(uintptr_t);
    // Stops after 40 different addresses. In the 64-bit build, 65536 copied words make 32768
    // pointers.
    for (size_t i = 0; i < pointers && lines < 40; ++i) {
        uintptr_t word;
        std::memcpy(&word, reinterpret_cast<const char*>(t.stack) + i * sizeof word, sizeof word);
        if (!crash_looks_like_return(word)) continue;
        if (std::find(listed, listed + lines, word) != listed + lines) {
            ++repeats;
            continue;
        }
        crash_symbol(word, text, sizeof text);
        // The offset counts from the captured stack pointer, in both builds.
        log_printf("%s[esp+0x%05X] %s", prefix, unsigned(i * sizeof word), text);
        listed[lines++] = word;
    }
    if (repeats > 0) log_printf("%s(%d more of the addresses above)", prefix, repeats);
}

}  // namespace

// The thread must not be the calling one, which would suspend itself before it could reach the
// release. The handle needs the rights to suspend the thread and read its context.
void crash_thread_report(void* thread, const char* prefix) {
    HeldThread t;
    t.handle = static_cast<HANDLE>(thread);
    t.stack = g_stack_copy;
    t.capacity = stack_copy_words;
    hold(t);
    copy_and_release(t);
    write_report(t, prefix);
}

void crash_threads_report(void* const* threads, int count, const char* prefix, void (*heading)(int index, void* context),
                          void* context) {
    // A negative count is treated as none.
    std::vector<HeldThread> held(size_t(std::max(count, 0)));
    std::vector<std::vector<uint32_t>> stacks(held.size());
    for (size_t i = 0; i < held.size(); ++i) {
        if (!threads[i]) continue;
        held[i].handle = static_cast<HANDLE>(threads[i]);
        // The space is set aside before any thread is held: a held thread may own the heap's lock,
        // and an allocation would then wait for it without end.
        stacks[i].resize(stack_copy_words);
        held[i].stack = stacks[i].data();
        held[i].capacity = stack_copy_words;
    }
    // Every thread is asked to stop before any is read: under Wine each stop waits for the
    // thread to be scheduled, which on a busy machine takes a good part of a second, and one
    // thread after another added that up. Each is let go before anything is logged, since a
    // held thread may hold the log's lock.
    for (HeldThread& t : held) {
        if (t.handle) hold(t);
    }
    // Null threads were never held, so copy_and_release passes over them.
    for (HeldThread& t : held) copy_and_release(t);
    for (size_t i = 0; i < held.size(); ++i) {
        // Called for a null thread too, so the headings keep their order and their indices.
        heading(int(i), context);
        if (held[i].handle) write_report(held[i], prefix);
    }
}

// Writes a dump without a text report and without marking a crash as reported. With null pointers
// the dump carries no exception.
void crash_write_dump(EXCEPTION_POINTERS* pointers) {
    char stem[600];
    write_dump(pointers, stem, sizeof stem);
}

// Runs on the thread that failed. It logs the exception, memory, registers and likely return
// addresses first, then writes the files, so the basic facts are in the log even if a later step
// fails.
LONG WINAPI crash_filter(EXCEPTION_POINTERS* pointers) {
    // A further exception, such as one in another thread during the report, gets no report of its
    // own and goes on to the system's handling.
    if (g_reported.exchange(true)) return EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    const CONTEXT& context = *pointers->ContextRecord;
    char thread[48];
    int id = sched_current_thread_id();
    if (id > 0)
        std::snprintf(thread, sizeof thread, "game thread %d", id);
    else
        std::snprintf(thread, sizeof thread, "a native thread");
    report_line("crash: exception 0x%08X at 0x%08llX, %s (Windows thread %u)", unsigned(record.ExceptionCode),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record.ExceptionAddress)), thread,
                unsigned(GetCurrentThreadId()));
    // For an access violation Windows gives the kind of access in the first parameter and the
    // address in the second.
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2)
        report_line("crash: %s address 0x%08llX", crash_access_word(uintptr_t(record.ExceptionInformation[0])),
                    static_cast<unsigned long long>(record.ExceptionInformation[1]));
    if (record.ExceptionCode == 0xE06D7363)
        report_line("crash: the program threw an exception nobody caught; most often an allocation ran out of "
                    "memory (the minidump tells the exception's type)");
    char memory[256];
    memory_figures figures;
    memory_process_figures(figures);
    memory_line_format(figures, memory, sizeof memory);
    report_line("crash: memory: %s", memory);
#if defined(_WIN64)
    report_line("crash: rax %016llX rbx %016llX rcx %016llX rdx %016llX rsi %016llX rdi %016llX rbp %016llX "
                "rsp %016llX rip %016llX",
                context.Rax, context.Rbx, context.Rcx, context.Rdx, context.Rsi, context.Rdi, context.Rbp, context.Rsp,
                context.Rip);
#else
    report_line("crash: eax %08X ebx %08X ecx %08X edx %08X esi %08X edi %08X ebp %08X esp %08X eip %08X",
                unsigned(context.Eax), unsigned(context.Ebx), unsigned(context.Ecx), unsigned(context.Edx),
                unsigned(context.Esi), unsigned(context.Edi), unsigned(context.Ebp), unsigned(context.Esp),
                unsigned(context.Eip));
#endif
    char text[512];
    if (crash_in_module(context_ip(context))) {
        crash_symbol(context_ip(context), text, sizeof text);
        report_line("crash: in %s", text);
    }
    // Reads the live stack, not a copy, since it belongs to this very thread. Each word is tested
    // first, because the walk of up to 4096 words can run past the stack's end.
    const auto* stack = reinterpret_cast<const uintptr_t*>(context_sp(context));
    int lines = 0;
    for (int i = 0; i < 4096 && lines < 24 && readable(stack + i, sizeof *stack); ++i) {
        if (!crash_looks_like_return(stack[i])) continue;
        crash_symbol(stack[i], text, sizeof text);
        report_line("crash:   [esp+0x%03X] %s", unsigned(i * sizeof *stack), text);
        ++lines;
    }
    char stem[600];
    // The dump comes before the text, which takes over its name and includes the line about the
    // dump. The log is closed last because write_report_text still logs its result.
    write_dump(pointers, stem, sizeof stem);
    write_report_text(stem);
    log_close_file();
    // The report is complete: the process ends here with the exception's code rather than
    // through the system's handling, which would start a debugger or an error dialog.
    return EXCEPTION_EXECUTE_HANDLER;
}

void crash_install() {
    auto base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The image in memory begins with its DOS header, whose e_lfanew is the offset of the NT
    // headers; they hold the size of the loaded image.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + uintptr_t(dos->e_lfanew));
    g_module_start = base;
    g_module_end = base + nt->OptionalHeader.SizeOfImage;
    // Set before SymInitialize, which already goes through the loaded modules; with deferred
    // loads, their symbols are read when first needed.
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
    g_symbols = SymInitialize(GetCurrentProcess(), nullptr, TRUE) != 0;
    // Installed last, so that the address range and the symbols are ready when the filter runs.
    SetUnhandledExceptionFilter(crash_filter);
}
