// Stand-ins for the services of areas not built yet: the saves, the interface text catalogue
// and the input map. Each goes when its area is built.
#include <atomic>
#include <cstddef>

#include "platform/neighbours.h"
#include "platform/settings_value.h"

// --- saves -------------------------------------------------------------------------------------

std::wstring saves_root(const std::wstring& shared_folder, const std::wstring&) {
    std::wstring root = shared_folder;
    if (!root.empty() && root.back() != L'\\' && root.back() != L'/') root += L'\\';
    return root + L"saves\\Veloran 3 Q-Line\\";
}

// --- interface text ----------------------------------------------------------------------------

namespace {
const char* const k_language_names[] = {"english", "french",   "german",        "italian", "spanish",
                                        "japanese", "russian", "portuguese_br", "polish"};
const char* const k_language_codes[] = {"en", "fr", "de", "it", "es", "ja", "ru", "pt_BR", "pl"};
constexpr int k_languages = 9;
std::atomic<int> g_language{0};
}  // namespace

int ui_text_language_from_name(const char* name) { return value_choice(name, k_language_names, k_languages, -1); }
int ui_text_resolve_language(int index) { return index >= 0 && index < k_languages ? index : 0; }
void ui_text_set_language(int index) { g_language = index > 0 && index < k_languages ? index : 0; }
int ui_text_language() { return g_language; }
const char* ui_text_language_code(int index) { return index >= 0 && index < k_languages ? k_language_codes[index] : "en"; }
const char* ui_text_language_name(int index) { return index >= 0 && index < k_languages ? k_language_names[index] : "auto"; }
const char* ui_text_tr(const char* english) { return english; }

// --- on-screen notices -------------------------------------------------------------------------

void osd_notice_post(const char*) {}

