// The install's speed under Windows (or Wine) against a plain copy of the same files by this
// program with the system's own file calls, both in one process so that the system's start and
// exit weigh on neither. The image is one the host benchmark wrote (KZ8_INSTALL_BENCH_IMAGE of
// launcher_install_benchmark); the installed files of a first, untimed install are the copy's
// source. Each round runs both in random order into an emptied folder and prints their wall and
// processor times; after the rounds, the median of the copy's time over the install's over
// every pairing of a copy with an install, and the middle half. Run by hand, not a test:
//   scripts/wine-exec build/win64-bench/bin/install_bench.exe Z:\tmp\disc.iso [rounds]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "launcher/install/install_files.h"
#include "launcher/run/install_run.h"
#include "support/bench_stats.h"

namespace {

class Quiet : public install::Listener {
public:
    void status(const std::wstring&) override {}
    void progress(uint64_t, uint64_t) override {}
    bool cancel_requested() override { return false; }
};

double processor_seconds() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    auto seconds = [](const FILETIME& t) { return double(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7; };
    return seconds(kernel) + seconds(user);
}

struct Tree {
    std::vector<std::wstring> folders;  // relative, parents first
    std::vector<std::wstring> files;    // relative
    uint64_t bytes = 0;
};

void list_tree(const std::wstring& root, const std::wstring& relative, Tree& tree) {
    std::vector<install::FolderItem> items;
    install::list_folder(relative.empty() ? root : root + L"\\" + relative, items);
    for (const install::FolderItem& item : items) {
        const std::wstring path = relative.empty() ? item.name : relative + L"\\" + item.name;
        if (item.folder) {
            tree.folders.push_back(path);
            list_tree(root, path, tree);
        } else {
            tree.files.push_back(path);
        }
    }
}

// The plain copy: each folder made, each file read and written in pieces of 1 MiB, as a copying
// tool does.
bool copy_tree(const std::wstring& from, const std::wstring& to, const Tree& tree, std::vector<char>& buffer) {
    if (!CreateDirectoryW(to.c_str(), nullptr)) return false;
    for (const std::wstring& folder : tree.folders) {
        if (!CreateDirectoryW((to + L"\\" + folder).c_str(), nullptr)) return false;
    }
    for (const std::wstring& file : tree.files) {
        HANDLE in = CreateFileW((from + L"\\" + file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (in == INVALID_HANDLE_VALUE) return false;
        HANDLE out = CreateFileW((to + L"\\" + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) {
            CloseHandle(in);
            return false;
        }
        bool ok = true;
        for (;;) {
            DWORD got = 0, written = 0;
            if (!ReadFile(in, buffer.data(), DWORD(buffer.size()), &got, nullptr)) ok = false;
            if (!ok || got == 0) break;
            if (!WriteFile(out, buffer.data(), got, &written, nullptr) || written != got) {
                ok = false;
                break;
            }
        }
        CloseHandle(in);
        CloseHandle(out);
        if (!ok) return false;
    }
    return true;
}

struct Times {
    std::vector<double> wall, processor;
};

void print_ratio(const char* clock, const std::vector<double>& install, const std::vector<double>& copy) {
    const std::vector<double> ratios = bench_ratio::pairing_ratios(install, copy);
    std::printf("%-10s copy %8.3f s  install %8.3f s  ratio %6.3f  middle half %.3f..%.3f\n", clock,
                bench_ratio::quantile(copy, 0.5), bench_ratio::quantile(install, 0.5), bench_ratio::quantile(ratios, 0.5),
                bench_ratio::quantile(ratios, 0.25), bench_ratio::quantile(ratios, 0.75));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("usage: install_bench.exe IMAGE [rounds]\n");
        return 2;
    }
    const std::wstring image = install::full_path(argv[1], 1024);
    const int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 7;
    const std::wstring work = image + L".bench";
    const std::wstring root = work + L"\\root", source = work + L"\\source", copy = work + L"\\copy";
    if (is_directory(work)) install::remove_tree(work);
    CreateDirectoryW(work.c_str(), nullptr);
    Quiet quiet;
    std::wstring message;
    if (install::install_from_image(image, root, quiet, message) != install::result_done ||
        !MoveFileW((root + L"\\data_US").c_str(), source.c_str())) {
        std::printf("the first install failed: %ls\n", message.c_str());
        return 1;
    }
    Tree tree;
    list_tree(source, L"", tree);
    for (const std::wstring& file : tree.files) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW((source + L"\\" + file).c_str(), GetFileExInfoStandard, &data)) {
            tree.bytes += uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        }
    }
    std::printf("%zu files in %zu folders, %.0f MB\n", tree.files.size(), tree.folders.size(), double(tree.bytes) / 1048576.0);
    std::vector<char> buffer(1 << 20);
    Times install_times, copy_times;
    std::mt19937 order(20240611);
    for (int round = 0; round < rounds; ++round) {
        const bool copy_first = order() % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            const bool copying = (side == 0) == copy_first;
            install::remove_tree(copying ? copy : root);
            const double processor_before = processor_seconds();
            const auto start = std::chrono::steady_clock::now();
            const bool ok = copying ? copy_tree(source, copy, tree, buffer)
                                    : install::install_from_image(image, root, quiet, message) == install::result_done;
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double processor = processor_seconds() - processor_before;
            if (!ok) {
                std::printf("%s failed: %ls\n", copying ? "the copy" : "the install", copying ? L"" : message.c_str());
                return 1;
            }
            Times& times = copying ? copy_times : install_times;
            times.wall.push_back(wall);
            times.processor.push_back(processor);
            std::printf("round %d %-8s wall %7.3f s  processor %7.3f s\n", round + 1, copying ? "copy" : "install", wall,
                        processor);
        }
    }
    std::printf("\nthe copy's time over the install's (goal 0.80 of wall time), %d rounds:\n", rounds);
    print_ratio("wall", install_times.wall, copy_times.wall);
    print_ratio("processor", install_times.processor, copy_times.processor);
    install::remove_tree(work);
    return 0;
}
