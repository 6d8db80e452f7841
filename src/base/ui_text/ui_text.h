// Interface text: every text of both programs is English in the code and translated when shown,
// the English text being the key. One catalogue per language, read from a PO file in the folder
// KZ8PC_LANG_DIR names or from the catalogue built into the program.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

constexpr int kUiLanguages = 9;

// Made once per language and never changed or freed, so every text handed out stays valid.
struct UiCatalogue {
    std::deque<std::string> texts;
    std::unordered_map<std::string_view, std::string_view> map;
    std::deque<std::wstring> wide_texts;
    std::unordered_map<std::wstring_view, std::wstring_view> wide_map;
    int32_t count = 0;
    bool found = false;
};

const char* ui_text_tr(const char* english);
const wchar_t* ui_text_tr_wide(const wchar_t* english);
std::string ui_text_format(const char* format, ...);
std::wstring ui_text_format_wide(const wchar_t* format, ...);

void ui_text_set_language(int index);
int ui_text_language();
int ui_text_resolve_language(int index);  // outside 0..8 ("auto"): the system's language
int ui_text_system_language();
// The language of a Windows language identifier by its primary language; 0 when none matches.
int ui_text_language_for_id(int language_id);
int ui_text_language_from_name(const char* name);  // -1 for none
const char* ui_text_language_name(int index);
const char* ui_text_language_code(int index);
const char* ui_text_language_native(int index);
const char* ui_text_language_native_upper(int index);
const wchar_t* ui_text_language_native_wide(int index);
const UiCatalogue* ui_text_load(int index);

// Parses catalogue text into a catalogue; code names the language in log lines.
void ui_text_parse_po(UiCatalogue& catalogue, std::string_view text, const char* code);
// Whether the translation keeps the English text's printf conversions (always, for an English
// text that is no well-formed format).
bool ui_text_formats_agree(std::string_view english, std::string_view translation);

// The operating-system halves.
std::string ui_text_os_lang_dir();  // KZ8PC_LANG_DIR, UTF-8; empty when unset
bool ui_text_os_read_file(const std::string& path, std::string* bytes);
bool ui_text_os_resource(const char* name, std::string* bytes);
int ui_text_os_ui_language();  // the user-interface language identifier
