// Reading kz8pc.ini's values by their grammar and telling each value that is not used as written.
#include "files/settings/settings_reading.h"

#include <cstdio>

#include "base/log/log.h"
#include "files/settings/settings_store.h"

namespace {
// A text no value of the file can be: it marks an absent key.
const char k_absent[] = "\x7F";
}  // namespace

void settings_replaced(const char* section, const char* key, const std::string& read, const std::string& why,
                       const std::string& used) {
    // The newlines keep the parts apart, so section "ab" with key "c" does not share an entry with
    // "a" and "bc".
    const std::string which = std::string(section) + "\n" + key + "\n" + read;
    if (!log_once("settings-replaced", which.c_str())) return;
    log_printf("settings: [%s] %s=%s %s: %s is used", section, key, read.c_str(), why.c_str(), used.c_str());
}

// Passes the marker as the fallback, so getting it back means the key is absent. An empty value
// counts as present. On false, `text` holds the marker, so callers must overwrite or ignore it.
bool settings_read_present(const char* section, const char* key, int size, std::string& text) {
    text = settings_read_text(section, key, k_absent, size);
    return text != k_absent;
}

void settings_tell_number(const char* section, const char* key, const std::string& text, value_number kind,
                          int read, int used, const std::string& rule, const std::string& used_text) {
    const std::string shown = used_text.empty() ? std::to_string(used) : used_text;
    switch (kind) {
    case value_number::whole:
        // A whole number inside the range is used as written and stays silent; a given `used_text`
        // forces the line even when both numbers agree.
        if (read != used || !used_text.empty()) settings_replaced(section, key, text, "is outside " + rule, shown);
        break;
    case value_number::leading:
        // With 50 to 200, "70abc" is used as 70 and told only as not a number alone; "300abc"
        // becomes 200 and is told as outside the range too.
        settings_replaced(section, key, text, read != used ? "is not a number alone, and outside " + rule
                                                           : std::string("is not a number alone"),
                          shown);
        break;
    case value_number::none: settings_replaced(section, key, text, "is not a number", shown); break;
    case value_number::too_big: settings_replaced(section, key, text, "does not fit in a number", shown); break;
    }
}

int settings_read_number(const char* section, const char* key, int fallback, int low, int high, bool empty_is_zero) {
    std::string text;
    if (!settings_read_present(section, key, 64, text) || (text.empty() && !empty_is_zero)) return fallback;
    int read = 0;
    const value_number kind = value_read_int(text.c_str(), read);
    // Only a number too big takes the fallback, which is returned without clamping. Text with no
    // number goes on as 0 and is clamped, so with 50 to 200 "abc" gives 50.
    const int used = kind == value_number::too_big ? fallback : value_clamp(read, low, high);
    settings_tell_number(section, key, text, kind, read, used, std::to_string(low) + " to " + std::to_string(high));
    return used;
}

std::string settings_words(const char* const* list, int count) {
    std::string words;
    for (int i = 0; i < count; ++i) words += std::string(i ? ", " : "") + list[i];
    return words;
}

int settings_read_choice(const char* section, const char* key, const char* fallback, const char* const* list,
                         int count, int fallback_index, int size, const char* fallback_word) {
    std::string text;
    const bool present = settings_read_present(section, key, size, text);
    if (!present) text = fallback;
    // The -2 marks no match. Passing `fallback_index` instead would hide whether the text was in
    // the list, and a replaced value would go untold. An absent key's fallback text takes the same
    // path, so it may name a list entry.
    const int index = value_choice(text.c_str(), list, count, -2);
    if (index >= 0) return index;
    // The fallback's own word (such as "auto") and an empty value are no replaced values.
    const char* used = fallback_index >= 0 && fallback_index < count ? list[fallback_index] : fallback_word;
    if (present && !text.empty() && !text_equal_nocase(text.c_str(), used)) {
        settings_replaced(section, key, text, "is not one of " + settings_words(list, count), used);
    }
    return fallback_index;
}

bool settings_read_on_off(const char* section, const char* key, const char* fallback, bool default_on) {
    std::string text;
    const bool present = settings_read_present(section, key, 16, text);
    if (!present) text = fallback;
    // This alone decides the value; `known` below only decides whether to log. "yes" on a
    // default-on key therefore stays on and is told as replaced. The accepted texts in both must
    // stay in step.
    const bool on = value_on_off(text.c_str(), default_on);
    const bool known = text.empty() || text_equal_nocase(text.c_str(), "on") || text_equal_nocase(text.c_str(), "off") ||
                       text == "1" || text == "0";
    if (present && !known) settings_replaced(section, key, text, "is not on or off", value_on_off_text(on));
    return on;
}

bool settings_read_word(const char* section, const char* key, const char* fallback, const char* word,
                        const char* other) {
    std::string text;
    const bool present = settings_read_present(section, key, 16, text);
    if (!present) text = fallback;
    // Whatever is not `word` gives false. When `fallback` is `word`, an absent key gives true but
    // a present, empty value gives false, without a log line.
    const bool yes = text_equal_nocase(text.c_str(), word);
    if (present && !text.empty() && !yes && !text_equal_nocase(text.c_str(), other)) {
        settings_replaced(section, key, text, std::string("is not ") + word + " or " + other, other);
    }
    return yes;
}
