// Reading kz8pc.ini's values by their grammar (settings_value.h), telling the user of every value
// that is there but is not used as written: one log line per key and text, with the value read
// and the value used instead. The file is one users edit by hand, so a value that is replaced
// without a word looks like a setting the game ignores.
#pragma once

#include <string>

#include "files/settings/settings_value.h"

// "settings: [section] key=read why: used is used", once per section, key and text.
void settings_replaced(const char* section, const char* key, const std::string& read, const std::string& why,
                       const std::string& used);

// The key's text when it is there, cut to size - 1 characters as the system cuts it.
bool settings_read_present(const char* section, const char* key, int size, std::string& text);

// An integer clamped to low..high. Absent gives the fallback; so does an empty value unless
// `empty_is_zero` (the keys read as a text whose leading integer counts, 0 when there is none).
// A number beyond the 32-bit range is refused: the fallback is used, never a wrapped number.
int settings_read_number(const char* section, const char* key, int fallback, int low, int high,
                         bool empty_is_zero = false);

// How the number of a present text was used: told when the text is not that number as written.
// `rule` says what the key takes ("50 to 200"); `used_text`, when given, names the value used.
void settings_tell_number(const char* section, const char* key, const std::string& text, value_number kind,
                          int read, int used, const std::string& rule, const std::string& used_text = "");

// The index of the text in the list (without letter case), else the fallback index, named by
// `fallback_word` when it is not in the list ("auto" for -1).
int settings_read_choice(const char* section, const char* key, const char* fallback, const char* const* list,
                         int count, int fallback_index, int size = 16, const char* fallback_word = "auto");

// On/off: a default-on key is off only for "off" or "0", a default-off key on only for "on" or "1".
bool settings_read_on_off(const char* section, const char* key, const char* fallback, bool default_on);

// A two-word choice: true only for `word`, false for `other` (both without letter case).
bool settings_read_word(const char* section, const char* key, const char* fallback, const char* word,
                        const char* other);

// The words of a list for a log line: "a, b, c".
std::string settings_words(const char* const* list, int count);
