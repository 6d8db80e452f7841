// Test-only d3dcompiler_47.dll for Wine: D3DCompile hands the source to Debian unstable's
// vkd3d-compiler, a Unix program started through CreateProcess, because Wine's own compiler
// refuses most of shader models 4 and 5. Wine gives back no exit code for a Unix program, so
// the run is judged by the files its driver script leaves. Results are cached in the build
// folder (or in KZ8_SHADERCC_CACHE, a Windows path, for a test that needs a cache of its own),
// so a second start compiles nothing.
#include <windows.h>

#include <d3dcompiler.h>

#include <cstring>
#include <string>
#include <vector>

#include "shadercc.h"

namespace {

// Paths of the Unix side, fixed by the build.
const char kCompiler[] = KZ8_SHADERCC_COMPILER;  // wrapper made by scripts/setup
const char kMissing[] = KZ8_SHADERCC_MISSING;    // setup's reason when it could not make it
const char kDriver[] = KZ8_SHADERCC_DRIVER;      // runs the compiler inside the work folder
const char kCacheDir[] = KZ8_SHADERCC_CACHE;

// The compiler's answer when it is not set up, so that tests can skip with the reason.
const HRESULT kNotSetUp = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
const DWORD kWaitMs = 120000;

class Blob final : public ID3DBlob {
public:
    explicit Blob(const void* data, size_t size) : bytes_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(ID3D10Blob))) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return ULONG(left);
    }
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.data(); }
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }

private:
    ~Blob() = default;
    LONG refs_ = 1;
    std::vector<uint8_t> bytes_;
};

// The error blob of the real compiler is text with its terminating NUL counted.
ID3DBlob* text_blob(const std::string& text) { return new Blob(text.c_str(), text.size() + 1); }

HRESULT fail(ID3DBlob** errors, HRESULT hr, const std::string& text) {
    if (errors) *errors = text_blob(text);
    return hr;
}

// Wine maps Unix paths to DOS ones; on Windows itself this DLL has nothing to run.
std::wstring dos_path(const std::string& unix_path) {
    using to_dos_fn = WCHAR*(CDECL*)(const char*);
    static const auto to_dos = reinterpret_cast<to_dos_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!to_dos) return {};
    WCHAR* dos = to_dos(unix_path.c_str());
    if (!dos) return {};
    std::wstring out = dos;
    HeapFree(GetProcessHeap(), 0, dos);
    return out;
}

// Unix paths are UTF-8, and Wine turns the command line back into UTF-8 for the Unix side.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

bool read_file(const std::wstring& path, std::vector<uint8_t>& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(f, &size) && size.QuadPart < (LONGLONG(1) << 30);
    if (ok) {
        bytes.resize(size_t(size.QuadPart));
        DWORD got = 0;
        ok = bytes.empty() || (ReadFile(f, bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size());
    }
    CloseHandle(f);
    return ok;
}

bool write_file(const std::wstring& path, const void* data, size_t size) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = size == 0 || (WriteFile(f, data, DWORD(size), &put, nullptr) && put == size);
    return CloseHandle(f) && ok;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring unique_suffix() {
    static LONG counter = 0;
    return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) + L"-" +
           std::to_wstring(InterlockedIncrement(&counter));
}

// Waits for the compiler's last step, the file "done", watching the folder rather than
// sleeping blindly.
bool wait_for_done(const std::wstring& work) {
    const std::wstring done = work + L"\\done";
    HANDLE change = FindFirstChangeNotificationW(work.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    const ULONGLONG deadline = GetTickCount64() + kWaitMs;
    bool finished = false;
    while (!(finished = exists(done)) && GetTickCount64() < deadline) {
        if (change == INVALID_HANDLE_VALUE) {
            Sleep(20);
        } else if (WaitForSingleObject(change, 200) == WAIT_OBJECT_0) {
            FindNextChangeNotification(change);
        }
    }
    if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
    return finished;
}

void remove_folder(const std::wstring& work) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((work + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((work + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(work.c_str());
}

// Runs the Unix compiler on one job in a fresh work folder; false with the reason when it
// could not be run at all (a compile error is a result, not a failure).
bool run_compiler(const shadercc_job& job, const char* entry, const char* profile, bool row_major,
                  shadercc_result& result, std::string& error) {
    const std::wstring shell = dos_path("/bin/sh"), driver = dos_path(kDriver);
    if (shell.empty() || driver.empty()) {
        error = "this test build of d3dcompiler_47 runs only under Wine";
        return false;
    }
    WCHAR temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) {
        error = "no temporary folder";
        return false;
    }
    const std::wstring work = std::wstring(temp) + L"kz8-shadercc-" + unique_suffix();
    if (!CreateDirectoryW(work.c_str(), nullptr)) {
        error = "the work folder could not be made";
        return false;
    }
    bool ran = false;
    if (!write_file(work + L"\\" + widen(job.file_name), job.text.data(), job.text.size())) {
        error = "the source could not be written to the work folder";
    } else {
        std::string line;
        for (const char* arg : {"/bin/sh", kDriver, kCompiler, profile, entry, job.file_name.c_str()})
            shadercc_quote_argument(line, arg);
        if (row_major) shadercc_quote_argument(line, "--matrix-storage-order=row");
        std::wstring wide_line = widen(line);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(shell.c_str(), wide_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            work.c_str(), &si, &pi)) {
            error = "the compiler could not be started (error " + std::to_string(GetLastError()) + ")";
        } else {
            // Wine hands back no handles for a Unix process, and leaves values in the structure
            // that are not ours: closing them could close another of the program's handles (seen:
            // a test framework's thread handle). The files tell the outcome.
            if (!wait_for_done(work)) {
                error = "the compiler did not finish within " + std::to_string(kWaitMs / 1000) + " s";
            } else {
                std::vector<uint8_t> messages, status_text;
                read_file(work + L"\\messages.txt", messages);
                result.messages = shadercc_fix_messages(std::string(messages.begin(), messages.end()), job);
                result.ok = read_file(work + L"\\code.dxbc", result.code) && !result.code.empty();
                int status = -1;
                if (!read_file(work + L"\\status.txt", status_text) ||
                    !shadercc_parse_status(std::string(status_text.begin(), status_text.end()), status)) {
                    error = "the compiler left no exit status";
                } else if ((status == 0 && result.ok) || (status == kShaderccRefused && !result.ok)) {
                    ran = true;
                } else {
                    // Not a verdict on the source (a missing loader, no memory, killed): said
                    // now, and never kept.
                    std::string first = result.messages.substr(0, result.messages.find('\n'));
                    error = "the compiler ended with status " + std::to_string(status);
                    if (!first.empty()) error += ": " + first;
                }
            }
        }
    }
    remove_folder(work);
    return ran;
}

// The build folder's cache, unless the caller's environment names another folder.
std::wstring cache_folder() {
    WCHAR own[MAX_PATH + 1];
    DWORD n = GetEnvironmentVariableW(L"KZ8_SHADERCC_CACHE", own, MAX_PATH + 1);
    if (n > 0 && n <= MAX_PATH) return own;
    return dos_path(kCacheDir);
}

std::string missing_reason() {
    std::vector<uint8_t> text;
    std::wstring path = dos_path(kMissing);
    std::string reason;
    if (!path.empty() && read_file(path, text)) reason.assign(text.begin(), text.end());
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    return reason.empty() ? std::string("scripts/setup has not made ") + kCompiler : reason;
}

}  // namespace

extern "C" HRESULT WINAPI D3DCompile(const void* data, SIZE_T data_size, const char* filename,
                                     const D3D_SHADER_MACRO* defines, ID3DInclude* include, const char* entrypoint,
                                     const char* target, UINT sflags, UINT eflags, ID3DBlob** shader,
                                     ID3DBlob** error_messages) {
    (void)eflags;
    if (shader) *shader = nullptr;
    if (error_messages) *error_messages = nullptr;
    if (!data || !entrypoint || !target || !shader) return E_INVALIDARG;
    if (include)
        return fail(error_messages, E_NOTIMPL, "this test build of d3dcompiler_47 takes no include handler\n");
    if (!shadercc_is_identifier(entrypoint) || !shadercc_is_identifier(target))
        return fail(error_messages, E_INVALIDARG, "invalid entry point or profile\n");

    std::vector<shadercc_define> macros;
    for (const D3D_SHADER_MACRO* m = defines; m && m->Name; m++)
        macros.push_back({m->Name, m->Definition ? m->Definition : "1"});
    shadercc_job job;
    std::string error;
    if (!shadercc_make_job(std::string_view(static_cast<const char*>(data), data_size), filename, macros, job, error))
        return fail(error_messages, E_INVALIDARG, error + "\n");
    const bool row_major = (sflags & D3DCOMPILE_PACK_MATRIX_ROW_MAJOR) != 0;

    // The wrapper names the compiler's version and the driver decides what a run means, so a
    // new compiler or driver never reads old results.
    std::vector<uint8_t> wrapper, driver;
    const std::wstring compiler = dos_path(kCompiler), driver_path = dos_path(kDriver);
    if (compiler.empty() || !read_file(compiler, wrapper))
        return fail(error_messages, kNotSetUp, "the test shader compiler is not set up: " + missing_reason() + "\n");
    if (driver_path.empty() || !read_file(driver_path, driver))
        return fail(error_messages, E_FAIL, std::string("the test shader compiler's driver is missing: ") + kDriver + "\n");

    const std::string_view wrapper_text(reinterpret_cast<const char*>(wrapper.data()), wrapper.size());
    const std::string_view driver_text(reinterpret_cast<const char*>(driver.data()), driver.size());
    const uint64_t key = shadercc_key({wrapper_text, driver_text, job.file_name, job.display_name, job.text, entrypoint,
                                       target, row_major ? "row" : "column"});
    const std::wstring cache_dir = cache_folder();
    const std::wstring cache_file = cache_dir.empty() ? L"" : cache_dir + L"\\" + widen(shadercc_key_hex(key)) + L".bin";

    shadercc_result result;
    std::vector<uint8_t> cached;
    if (cache_file.empty() || !read_file(cache_file, cached) || !shadercc_decode(cached, result)) {
        result = shadercc_result{};
        if (!run_compiler(job, entrypoint, target, row_major, result, error))
            return fail(error_messages, E_FAIL, "the test shader compiler could not run: " + error + "\n");
        // Written under a unique name and renamed, so parallel tests never read half an entry.
        if (!cache_file.empty()) {
            CreateDirectoryW(cache_dir.c_str(), nullptr);
            std::vector<uint8_t> bytes = shadercc_encode(result);
            std::wstring part = cache_file + L"." + unique_suffix();
            if (write_file(part, bytes.data(), bytes.size())) {
                if (!MoveFileExW(part.c_str(), cache_file.c_str(), MOVEFILE_REPLACE_EXISTING)) DeleteFileW(part.c_str());
            } else {
                DeleteFileW(part.c_str());
            }
        }
    }

    if (!result.ok) return fail(error_messages, E_FAIL, result.messages.empty() ? "compilation failed\n" : result.messages);
    *shader = new Blob(result.code.data(), result.code.size());
    // Like the real compiler, warnings come back in the error blob of a successful compile.
    if (error_messages && !result.messages.empty()) *error_messages = text_blob(result.messages);
    return S_OK;
}
