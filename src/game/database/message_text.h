// Message tables: fixed lists of (id, text) whose texts follow the chosen language. Each table
// registers itself when it is constructed; the texts database fills them by the key
// "<table>_<id>", and an entry the language lacks keeps the text it had.
#pragma once

#include <cstdint>
#include <string>

class KZQXRealTimeText {
public:
    KZQXRealTimeText(const char* name, const char* const* ids, const char** texts, int count);
    virtual ~KZQXRealTimeText();
    KZQXRealTimeText(const KZQXRealTimeText&) = delete;
    KZQXRealTimeText& operator=(const KZQXRealTimeText&) = delete;

    const char* text(int i) const { return i >= 0 && i < count ? texts[i] : ""; }

    const char* name;
    const char* const* ids;
    const char** texts;
    int count;
    KZQXRealTimeText* next;
};

// The newest registered table; the list runs through next.
KZQXRealTimeText* realtime_text_tables();

// Loads the texts once (the SQLite form, else text/realtime.dat) and fills every table for
// the current region's language.
void realtime_text_load();
void realtime_text_select_language(int32_t language);

// Tests: use these texts (a realtime.dat image; false when it is refused) / forget them.
bool realtime_text_use_image(const std::string& image);
void realtime_text_reset_for_test();
