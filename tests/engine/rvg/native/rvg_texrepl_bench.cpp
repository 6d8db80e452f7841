// Loading replacement PNGs through the loader and the pre-cache. The parent writes the pictures
// into a temporary pack and runs itself twice: the cold pass decodes and converts every file and
// writes its pre-cache file, the warm pass (a fresh loader) reads those files instead. Each pass
// times from the loader's start until every key is ready; the parent prints both and warm/cold.
#include <windows.h>
#include <unknwn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/gpu/gpu.h"
#include "engine/rvg/textures/rvg_texrepl.h"
#include "engine/rvg/textures/rvg_texrepl_files.h"
#include "settings_fixture.h"

namespace {

constexpr uint32_t kSide = 256;

TextureKey key_of(int i) { return 0x5EED000000000000ull + uint64_t(i); }

std::string ini_for(const std::string& program) {
    return "[Textures]\nReplace=on\nPreCache=on\nCompress=on\nDump=off\nCount=1\nPack1=" + program + "packs\\hd\\\n";
}

// One pass in this process: milliseconds until every key is ready, or negative on failure.
double run_pass(const std::string& program, int files) {
    HWND window = CreateWindowExW(0, L"STATIC", L"texrepl bench", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                  nullptr, nullptr);
    if (!window || !gpu_init(window)) return -1;
    settings_fixture f("texrepl_pass");
    f.program = program;
    f.read_settings(ini_for(program).c_str());
    std::vector<bool> ready(size_t(files), false);
    const auto t0 = std::chrono::steady_clock::now();
    texrepl_start();
    int left = files;
    for (int spin = 0; left > 0 && spin < 200000; ++spin) {
        for (int i = 0; i < files; ++i) {
            if (ready[size_t(i)]) continue;
            ReplacementLookup found;
            const int state = texrepl_lookup(key_of(i), &found);
            if (state == kTexreplNone) return -2;
            if (state != kTexreplReady) continue;
            static_cast<IUnknown*>(found.view)->Release();
            static_cast<IUnknown*>(found.texture)->Release();
            ready[size_t(i)] = true;
            --left;
        }
        if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (left > 0) return -3;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double spawn_pass(const std::string& program, int files) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" pass " + std::to_wstring(files) + L" \"" +
                       texrepl_widen(program.substr(0, program.size() - 1).c_str()) + L"\"";  // a backslash before a quote escapes it
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    double ms = -1;
    std::ifstream(program + "pass_ms.txt") >> ms;
    std::remove((program + "pass_ms.txt").c_str());
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "pass") {
        const std::string program = std::string(argv[3]) + "\\";
        const double ms = run_pass(program, std::atoi(argv[2]));
        if (ms < 0) std::printf("pass failed (%.0f)\n", ms);
        std::ofstream(program + "pass_ms.txt") << ms;
        std::fflush(nullptr);
        ExitProcess(0);  // the loader's threads are not joined; the pass is over
    }
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (files < 1 || files > 100000) return 2;
    settings_fixture f("texrepl_bench");
    f.put_folder("packs\\hd");
    const std::wstring pack = texrepl_widen((f.program + "packs\\hd\\").c_str());
    std::vector<uint32_t> pixels(size_t(kSide) * kSide);
    for (int i = 0; i < files; ++i) {
        for (uint32_t y = 0; y < kSide; ++y) {
            for (uint32_t x = 0; x < kSide; ++x) {
                pixels[y * kSide + x] = (x + uint32_t(i)) % 256 | (y * 3 % 256) << 8 | ((x ^ y ^ uint32_t(i)) & 0xFF) << 16 | 0x80u << 24;
            }
        }
        char text[17];
        texrepl_key_text(uint32_t(key_of(i)), uint32_t(key_of(i) >> 32), text);
        if (!texrepl_png_write(pack + texrepl_widen(text) + L".png", pixels.data(), kSide, kSide)) {
            std::printf("could not write picture %d\n", i);
            return 1;
        }
    }
    const double cold = spawn_pass(f.program, files);
    const double warm = spawn_pass(f.program, files);
    std::printf("texture replacement, %d PNGs of %ux%u: cold %.1f ms, warm %.1f ms\n", files, kSide, kSide, cold, warm);
    if (cold <= 0 || warm <= 0) {
        std::printf("a pass failed\n");
        return 1;
    }
    std::printf("warm/cold speed ratio: %.2fx (goal: at least 5x)\n", cold / warm);
    return 0;
}
