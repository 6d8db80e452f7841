// The Windows half of the installer's folder helpers, under the real file system.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "install_fixture.h"
#include "base/text/util.h"
#include "launcher/install/install_demo.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_marker.h"

namespace {

// The mount-point form of a reparse buffer (the DDK's layout, which the SDK headers leave out).
struct MountPointBuffer {
    DWORD tag;
    // Counts the bytes that follow the first eight (tag, this length, reserved), not the size of
    // the whole buffer.
    WORD data_length;
    WORD reserved;
    // The offsets are in bytes from the start of `paths`, and the lengths are in bytes without the
    // terminating zero.
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
    wchar_t paths[1024];
};
// The struct goes to the file system as raw bytes, so padding would shift the names: one DWORD and
// six WORDs are 4 + 12 = 16.
static_assert(offsetof(MountPointBuffer, paths) == 16, "reparse header then the path buffer");

// A junction made as the shell's mklink /J makes it; false when the file system refuses.
bool make_junction(const std::wstring& link, const std::wstring& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    // A folder can only be opened with backup semantics, and the reparse flag makes the handle
    // stand for the folder itself rather than a place it leads to.
    HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    std::wstring substitute = L"\\??\\" + install::full_path(target, 1024);
    // Zeroed because the copy below leaves out the terminators: the zeros already there end both
    // names.
    MountPointBuffer buffer{};
    buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
    auto bytes = WORD(substitute.size() * sizeof(wchar_t));
    buffer.substitute_offset = 0;
    buffer.substitute_length = bytes;
    buffer.print_offset = WORD(bytes + sizeof(wchar_t));
    buffer.print_length = 0;
    std::memcpy(buffer.paths, substitute.c_str(), bytes);
    // Eight bytes of offsets and lengths, the name, and two terminators: with a 16-byte name 8 +
    // 16 + 4 = 28, so the call below passes 36 bytes.
    buffer.data_length = WORD(8 + bytes + 2 * sizeof(wchar_t));
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &buffer, DWORD(8 + buffer.data_length), nullptr, 0,
                              &returned, nullptr);
    CloseHandle(handle);
    // Takes the empty folder away again, so that the caller can try a folder link under the same
    // name.
    if (!ok) RemoveDirectoryW(link.c_str());
    return ok != 0;
}

bool is_reparse_point(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // The failure value has every bit set, so without the first comparison a missing path would
    // pass for a reparse point.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

TEST(InstallFilesWindows, RemoveTreeRemovesAJunctionWithoutEnteringIt) {
    TempFolder root("install_junction");
    std::wstring kept = root.wide_at("kept"), old = root.wide_at("data_US.old");
    ASSERT_TRUE(CreateDirectoryW(kept.c_str(), nullptr));
    write_text(root.at("kept/precious"), "keep me");
    ASSERT_TRUE(CreateDirectoryW(old.c_str(), nullptr));
    std::wstring link = install::join_path(old, L"link");
    bool made = make_junction(link, kept);
    std::string how = made ? "junction" : "junction refused (error " + std::to_string(GetLastError()) + ")";
    if (!made) {
        // Older Wine cannot set reparse points; a directory symbolic link is the next best.
        made = CreateSymbolicLinkW(link.c_str(), install::full_path(kept, 1024).c_str(),
                                   SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
        how += made ? ", folder link" : ", folder link refused (error " + std::to_string(GetLastError()) + ")";
    }
    // Wine 8 refuses junctions (not supported) and reports a folder link as made without making
    // it; the POSIX half has the same test with a real link.
    if (!made || !exists(root.at("data_US.old/link/precious"))) {
        // The check goes through the link to the kept file, since a success code alone proves
        // nothing: with no link in the tree, the expectations below would hold without testing
        // anything.
        GTEST_SKIP() << "this system makes neither junctions nor folder links: " << how
                     << (made ? " (reported, but nothing leads into the kept folder)" : "");
    }
    // Puts the kind of link that was really tested into the test report, as a pass may rest on
    // either one.
    RecordProperty("link", how + (is_reparse_point(link) ? "" : " without the reparse-point attribute"));
    EXPECT_TRUE(install::remove_tree(old));
    EXPECT_FALSE(exists(root.at("data_US.old")));
    EXPECT_EQ(read_text(root.at("kept/precious")), "keep me");
}

TEST(InstallFilesWindows, RemoveTreeLeavesAFileAnotherProgramHolds) {
    TempFolder root("install_held");
    std::wstring tree = root.wide_at("t");
    ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
    write_text(root.at("t/held"), "x");
    write_text(root.at("t/free"), "y");
    // Windows refuses to delete a file while it carries this attribute, so the removal has to deal
    // with it first.
    SetFileAttributesW(install::join_path(tree, L"free").c_str(), FILE_ATTRIBUTE_READONLY);
    // Sharing is for reading only; without delete sharing, the held file cannot be deleted until
    // this handle closes.
    HANDLE held = CreateFileW(install::join_path(tree, L"held").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // One file that stays makes the result false, yet the removal must still get to the other
    // file.
    EXPECT_FALSE(install::remove_tree(tree));
    EXPECT_TRUE(exists(root.at("t/held")));
    EXPECT_FALSE(exists(root.at("t/free"))) << "a read-only file is deleted";
    CloseHandle(held);
    // A second call finishes a tree that was left half removed.
    EXPECT_TRUE(install::remove_tree(tree));
}

TEST(InstallFilesWindows, MarkerReplacesTheOldOneInPlace) {
    TempFolder root("install_replace");
    uint32_t error = 0;
    std::wstring path = root.wide_at("kz8pc_install.txt");
    ASSERT_TRUE(install::write_file_via_part(path, "first", error));
    // Now the target exists, the case in which a plain Windows rename fails.
    ASSERT_TRUE(install::write_file_via_part(path, "second", error)) << error;
    EXPECT_EQ(read_text(root.at("kz8pc_install.txt")), "second");
}

TEST(InstallFilesWindows, MarkerIsReadWhileAnotherProgramWritesIt) {
    TempFolder root("install_shared");
    write_text(root.at("kz8pc_install.txt"), "t\r\nimage C:\\disc.iso\r\n");
    // The open handle has write access, so a reader that does not itself share writing is refused,
    // although this handle shares everything.
    HANDLE writer = CreateFileW(root.wide_at("kz8pc_install.txt").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // The value comes from a line after the first and ends before the carriage return.
    EXPECT_EQ(install::marker_value(root.wide(), "image"), "C:\\disc.iso");
    CloseHandle(writer);
}

// The demo replays come from the program's own resources, by name and in US English: each is
// written into the data folder's demo folder with its bytes; a name the program lacks is none.
TEST(InstallFilesWindows, DemoReplaysComeFromTheProgramsResources) {
    const std::vector<std::wstring> names = install::demo_replay_names();
    EXPECT_EQ(names, (std::vector<std::wstring>{L"L0A0001", L"T1B0002"}));
    const struct {
        const wchar_t* name;
        std::string bytes;
    } replays[] = {{L"L0A0001", "first demo replay"}, {L"T1B0002", "second one"}, {L"l0a0001", "first demo replay"}};
    // The third entry repeats the first in lower case: resource names are matched without regard
    // to case.
    for (const auto& r : replays) {
        install::DemoReplay replay;
        ASSERT_TRUE(install::load_demo_replay(r.name, replay)) << wide_to_utf8(r.name);
        // Built from pointer and size, so a wrong size shows up as missing or extra bytes.
        EXPECT_EQ(std::string(static_cast<const char*>(replay.bytes), replay.size), r.bytes);
    }
    install::DemoReplay none;
    EXPECT_FALSE(install::load_demo_replay(L"L0A0002", none));

    TempFolder root("install_demo_resources");
    int count = 0;
    std::wstring message;
    // The test does not create `d` beforehand, so the call has to make both it and the `demo`
    // folder inside.
    ASSERT_TRUE(install::write_demo_replays(root.wide_at("d"), false, count, message)) << wide_to_utf8(message);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(read_text(root.at("d/demo/L0A0001")), "first demo replay");
    EXPECT_EQ(read_text(root.at("d/demo/T1B0002")), "second one");
}
