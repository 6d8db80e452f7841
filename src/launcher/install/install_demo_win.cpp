// The demo replays as resources of the launcher program.
#include <windows.h>

#include "launcher/install/install_demo.h"

namespace install {

namespace {

constexpr const wchar_t* demo_type = L"KZ8DEMO";

// A resource may be known by a number instead of a name; the pointer then holds that number and
// must not be read as text. Returning TRUE keeps the enumeration going.
BOOL CALLBACK collect_resource_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) {
    if (!IS_INTRESOURCE(name)) reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(name);
    return TRUE;
}

}  // namespace

std::vector<std::wstring> demo_replay_names() {
    std::vector<std::wstring> names;
    EnumResourceNamesW(GetModuleHandleW(nullptr), demo_type, collect_resource_name,
                       reinterpret_cast<LONG_PTR>(&names));
    return names;
}

// The bytes stay in the program's own loaded image: they are not copied, need no freeing and last
// as long as the program runs. `replay` is untouched on failure.
bool load_demo_replay(const std::wstring& name, DemoReplay& replay) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(module, demo_type, name.c_str(), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(module, found);
    if (!bytes || size == 0) return false;
    replay = {name, bytes, size};
    return true;
}

}  // namespace install
