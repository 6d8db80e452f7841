// Host half of the lists' ini writer: the host build's ini files are UTF-8, as its reader takes them.
#include "base/text/util.h"
#include "launcher/install/ini_lists.h"

namespace install {

std::string ini_encode(const std::wstring& text) { return wide_to_utf8(text); }
std::wstring ini_decode(const std::string& bytes) { return utf8_or_ansi_to_wide(bytes); }
void ini_forget_cached(const std::wstring&) {}

}  // namespace install
