// The catalogues, their PO parser and the language table.
#include "base/ui_text/ui_text.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

#include "base/log/log.h"
#include "base/text/util.h"

namespace {

// One row of the language table. The word is the name looked up and returned by the name
// functions, the code names the catalogue file and, in capitals, the built-in resource, and
// primary is the low ten bits of a Windows language identifier.
struct Language {
    const char* word;
    const char* code;
    const char* native;
    const char* upper;
    const wchar_t* native_wide;
    int primary;
};

// A row's position is the language index used throughout, so the order must not change. Row 0 is
// English, the fallback when nothing matches.
const Language k_languages[kUiLanguages] = {
    {"english", "en", "English", "ENGLISH", L"English", 9},
    {"french", "fr", "Fran\u00e7ais", "FRAN\u00c7AIS", L"Fran\u00e7ais", 12},
    {"german", "de", "Deutsch", "DEUTSCH", L"Deutsch", 7},
    {"italian", "it", "Italiano", "ITALIANO", L"Italiano", 16},
    {"spanish", "es", "Espa\u00f1ol", "ESPA\u00d1OL", L"Espa\u00f1ol", 10},
    {"japanese", "ja", "\u65e5\u672c\u8a9e", "\u65e5\u672c\u8a9e", L"\u65e5\u672c\u8a9e", 17},
    {"russian", "ru", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439", "\u0420\u0423\u0421\u0421\u041a\u0418\u0419",
     L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439", 25},
    {"portuguese_br", "pt_BR", "Portugu\u00eas (Brasil)", "PORTUGU\u00caS (BRASIL)", L"Portugu\u00eas (Brasil)", 22},
    {"polish", "pl", "Polski", "POLSKI", L"Polski", 21},
};

// Guards g_cache and the loading of catalogues. Lookups do not take it; they read g_current alone.
std::mutex g_lock;
UiCatalogue* g_cache[kUiLanguages] = {};
std::atomic<int> g_language{0};
// Null while texts are shown in English, also when the chosen language has no translations.
std::atomic<const UiCatalogue*> g_current{nullptr};

bool valid(int index) {
    return index >= 0 && index < kUiLanguages;
}

// A conversion's signature, or false when the text is no well-formed printf format.
bool signature(std::string_view s, std::string* out) {
    // Only what decides the arguments is recorded: "%-5.2f of %ld" gives "f,ld,". Flags, digits
    // and precision are left out, so a translation may change them.
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        if (++i >= s.size()) return false;
        // "%%" takes no argument and leaves no trace in the signature.
        if (s[i] == '%') continue;
        while (i < s.size() && s[i] && std::strchr("-+#0", s[i])) ++i;
        auto width = [&] {
            // A star takes an int argument of its own, so it counts: "%*d" gives "*d,".
            if (i < s.size() && s[i] == '*') {
                *out += '*';
                ++i;
            } else {
                while (i < s.size() && std::isdigit(uint8_t(s[i]))) ++i;
            }
        };
        width();
        if (i < s.size() && s[i] == '.') {
            ++i;
            width();
        }
        while (i < s.size() && s[i] && std::strchr("hlLzjtwI", s[i])) {
            const bool is_i = s[i] == 'I';
            *out += s[i++];
            while (is_i && i < s.size() && std::isdigit(uint8_t(s[i]))) *out += s[i++];
        }
        // The zero test is needed because strchr also finds the terminator of its list.
        if (i >= s.size() || !s[i] || !std::strchr("diouxXeEfFgGaAcspnSC", s[i])) return false;
        *out += s[i];
        *out += ',';
    }
    return true;
}

// A quoted PO string from p on: the escapes \n \r \t \0 and a backslash before anything else.
void append_quoted(std::string_view line, std::string* out) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // A line without an opening quote adds nothing; one without a closing quote is read to its
    // end.
    if (i >= line.size() || line[i] != '"') return;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            c = line[++i];
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == '0' ? '\0' : c;
        }
        out->push_back(c);
    }
}

// substr stops at the line's end, so a shorter line simply compares unequal.
bool starts(std::string_view line, std::string_view word) {
    return line.substr(0, word.size()) == word;
}

void take(UiCatalogue& cat, const std::string& english, const std::string& translation, const char* code) {
    // A translation whose conversions differ would make the printf calls read arguments of the
    // wrong type or number.
    if (!ui_text_formats_agree(english, translation)) {
        log_printf("ui_text: %s: a translation with other printf conversions than its English is not taken: \"%.60s\"",
                   code, english.c_str());
        return;
    }
    if (cat.map.count(english)) return;  // the first translation stays
    // The maps hold views, so they must point at these stored copies and not at the parser's
    // buffers. A deque does not move its elements when it grows at the end, which keeps earlier
    // views valid.
    const std::string& e = cat.texts.emplace_back(english);
    const std::string& t = cat.texts.emplace_back(translation);
    cat.map.emplace(std::string_view(e), std::string_view(t));
    const std::wstring& we = cat.wide_texts.emplace_back(utf8_to_wide(e));
    const std::wstring& wt = cat.wide_texts.emplace_back(utf8_to_wide(t));
    cat.wide_map.emplace(std::wstring_view(we), std::wstring_view(wt));
    ++cat.count;
}

}  // namespace

bool ui_text_formats_agree(std::string_view english, std::string_view translation) {
    std::string a, b;
    // English such as "100%" is no format, so nothing is compared.
    if (!signature(english, &a)) return true;
    return signature(translation, &b) && a == b;
}

void ui_text_parse_po(UiCatalogue& cat, std::string_view text, const char* code) {
    // Removes a UTF-8 byte order mark, which would hide the keyword on the first line.
    if (starts(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    // kContext: after msgctxt, whose msgid belongs to the refused entry; kSkip: inside a
    // plural entry, which ends at the next comment, msgctxt or msgid.
    enum { kNone, kId, kStr, kContext, kSkip } state = kNone;
    std::string english, translation;
    // Both flags can be set before the msgid they apply to, and last until the entry is offered or
    // dropped.
    bool context = false, fuzzy = false;
    auto reset = [&] {
        english.clear();
        translation.clear();
        context = fuzzy = false;
    };
    auto offer = [&] {
        // An empty msgid is the PO header and an empty msgstr an untranslated entry. Entries with
        // a context are refused because lookup knows the English text only.
        if (!english.empty() && !translation.empty() && !context && !fuzzy) take(cat, english, translation, code);
        reset();
    };
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty()) continue;
        if (line[0] == '#') {
            // A comment after a msgstr belongs to the next entry, so the finished one is offered
            // first. The other order would let the reset wipe the fuzzy flag set below.
            if (state == kStr) offer(), state = kNone;
            if (state == kSkip) reset(), state = kNone;
            if (starts(line, "#,") && line.size() > 4 && line.find("fuzzy") != std::string_view::npos) fuzzy = true;
        } else if (starts(line, "msgctxt")) {
            // Offering ends in a reset, so it has to come before context is set.
            if (state == kStr) offer();
            if (state == kSkip) reset();
            context = true;
            state = kContext;
        } else if (starts(line, "msgid_plural")) {
            state = kSkip;
        } else if (starts(line, "msgid")) {
            if (state == kStr) offer();
            if (state == kSkip) reset();
            // Clears the texts but not the flags, which a preceding comment or msgctxt may have
            // set for this very entry.
            english.clear();
            translation.clear();
            state = kId;
            append_quoted(line.substr(5), &english);
        } else if (starts(line, "msgstr")) {
            if (state == kSkip || state == kContext) continue;
            // An indexed msgstr is a plural form, and the entry is skipped even without a
            // msgid_plural.
            if (line.size() > 6 && line[6] == '[') {
                state = kSkip;
            } else {
                state = kStr;
                append_quoted(line.substr(6), &translation);
            }
        } else if (line[0] == '"') {
            // Long texts continue on lines that hold only a quoted string; in the other states
            // these are ignored.
            if (state == kId) append_quoted(line, &english);
            if (state == kStr) append_quoted(line, &translation);
        }
    }
    // The last entry has no following line to close it.
    if (state == kStr) offer();
}

const UiCatalogue* ui_text_load(int index) {
    if (!valid(index)) return nullptr;
    // Held through reading and parsing, so two threads asking for one language get the same
    // catalogue.
    std::lock_guard lock(g_lock);
    if (g_cache[index]) return g_cache[index];
    auto* cat = new UiCatalogue;  // kept for the run: its texts are handed out
    const char* code = k_languages[index].code;
    const std::string dir = ui_text_os_lang_dir();
    // A usable folder replaces the built-in catalogues entirely: if its file is missing, the
    // result is empty. It also lets English have a file.
    if (!dir.empty() && dir.size() < 260) {
        const std::string path = dir + "\\" + code + ".po";
        std::string bytes;
        if (ui_text_os_read_file(path, &bytes)) {
            ui_text_parse_po(*cat, bytes, code);
            cat->found = true;
        }
        log_printf("ui_text: %s: %s (KZ8PC_LANG_DIR): %d translations", code, path.c_str(), int(cat->count));
    } else if (index > 0) {
        std::string name = code;
        // Resource names are in capitals: "pt_BR" is looked up as "PT_BR".
        for (char& c : name) c = char(std::toupper(uint8_t(c)));
        std::string bytes;
        if (name.size() <= 15 && ui_text_os_resource(name.c_str(), &bytes)) {
            ui_text_parse_po(*cat, bytes, code);
            cat->found = true;
        }
        log_printf("ui_text: %s: %d translations%s", code, int(cat->count),
                   cat->found ? "" : " (no catalogue built in)");
    }
    // Stored even when nothing was found, so a failed load is not tried again during the run.
    g_cache[index] = cat;
    return cat;
}

void ui_text_set_language(int index) {
    if (index >= 1 && index < kUiLanguages) {
        const UiCatalogue* cat = ui_text_load(index);
        g_language = index;
        // The language stays selected when its catalogue is empty; only the lookup falls back to
        // English.
        g_current = cat && cat->count > 0 ? cat : nullptr;
    } else {
        g_language = 0;
        g_current = nullptr;
    }
}

int ui_text_language() {
    return g_language;
}

int ui_text_system_language() {
    return ui_text_language_for_id(ui_text_os_ui_language());
}

int ui_text_language_for_id(int language_id) {
    // Drops the regional part: 0x416 and 0x816 both leave 22 and select the Portuguese row.
    const int primary = language_id & 0x3FF;
    for (int i = 0; i < kUiLanguages; ++i) {
        if (k_languages[i].primary == primary) return i;
    }
    return 0;
}

int ui_text_resolve_language(int index) {
    // The settings keep "auto" as -1: anything outside the table follows the system.
    return valid(index) ? index : ui_text_system_language();
}

int ui_text_language_from_name(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < kUiLanguages; ++i) {
        if (ascii_equal_nocase(name, k_languages[i].word)) return i;
    }
    return -1;
}

const char* ui_text_language_name(int index) {
    // "auto" is no word in the table, so reading it back gives -1 again.
    return valid(index) ? k_languages[index].word : "auto";
}
const char* ui_text_language_code(int index) {
    return valid(index) ? k_languages[index].code : "en";
}
const char* ui_text_language_native(int index) {
    return valid(index) ? k_languages[index].native : "";
}
const char* ui_text_language_native_upper(int index) {
    return valid(index) ? k_languages[index].upper : "";
}
const wchar_t* ui_text_language_native_wide(int index) {
    return valid(index) ? k_languages[index].native_wide : L"";
}

// Returns either the caller's own pointer or a text of the catalogue, so an untranslated result
// lives only as long as the argument.
const char* ui_text_tr(const char* english) {
    const UiCatalogue* cat = g_current.load(std::memory_order_acquire);
    if (!cat || !english) return english;
    auto it = cat->map.find(std::string_view(english));
    // The view covers a whole stored string, so its data ends in a zero.
    return it == cat->map.end() ? english : it->second.data();
}

const wchar_t* ui_text_tr_wide(const wchar_t* english) {
    const UiCatalogue* cat = g_current.load(std::memory_order_acquire);
    if (!cat || !english) return english;
    auto it = cat->wide_map.find(std::wstring_view(english));
    return it == cat->wide_map.end() ? english : it->second.data();
}

std::string ui_text_format(const char* format, ...) {
    // The untranslated format is the key, so it must reach this call unfilled.
    const char* f = ui_text_tr(format);
    if (!f) return {};
    va_list args, again;
    va_start(args, format);
    // Measuring uses up the first argument list; the second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, f, args);
    std::string out;
    if (n > 0) {
        out.resize(size_t(n));
        // The extra one is for the terminator, which lands on the string's own closing zero.
        std::vsnprintf(out.data(), size_t(n) + 1, f, again);
    }
    va_end(again);
    va_end(args);
    return out;
}

std::wstring ui_text_format_wide(const wchar_t* format, ...) {
    const wchar_t* f = ui_text_tr_wide(format);
    if (!f) return {};
    // vswprintf cannot measure: grow until the text fits.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list args;
        // Each attempt uses up the list, so it is started anew.
        va_start(args, format);
        const int n = std::vswprintf(buffer.data(), buffer.size(), f, args);
        va_end(args);
        if (n >= 0) return std::wstring(buffer.data(), size_t(n));
        // A negative result can also mean a conversion error that no buffer size cures; the limit
        // ends the loop then.
        if (buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}
