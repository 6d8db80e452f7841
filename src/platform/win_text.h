// UTF-8 and UTF-16 conversions at the Windows API boundary.
#pragma once

#include <string>

std::wstring win_utf16(const char* utf8);
std::string win_utf8(const wchar_t* utf16);
