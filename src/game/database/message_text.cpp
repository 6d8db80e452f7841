#include "game/database/message_text.h"

#include <deque>
#include <mutex>

#include "base/log/log.h"
#include "game/database/console_formats.h"
#include "game/database/database_services.h"
#include "game/database/region_units.h"
#include "game/database/texts_loader.h"

// Defined beside the tables, so that linking the loader links the tables in.
void message_tables_link();

namespace {
// Starts null before any constructor runs (constant initialisation).
KZQXRealTimeText* g_tables = nullptr;

std::mutex g_text_lock;
bool g_text_loaded = false;
// Every image taken stays for the run: table entries point into its texts.
std::deque<RealtimeTexts> g_text_images;
RealtimeTexts g_none;
const RealtimeTexts* g_current = &g_none;

// Binary search over the names in file order, byte by byte as unsigned bytes, as the console
// looks texts up: the file keeps its names sorted.
int find_name(const std::string& key) {
    size_t low = 0, high = g_current->names.size();
    while (low < high) {
        size_t mid = (low + high) / 2;
        int c = key.compare(g_current->names[mid]);
        if (c == 0) return int(mid);
        if (c < 0) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return -1;
}

void select_locked(int32_t language) {
    if (language < 0 || size_t(language) >= g_current->languages.size()) return;
    const std::vector<std::string>& texts = g_current->languages[size_t(language)];
    for (KZQXRealTimeText* t = g_tables; t; t = t->next) {
        for (int i = 0; i < t->count; ++i) {
            int found = find_name(std::string(t->name) + "_" + t->ids[i]);
            if (found < 0 || size_t(found) >= texts.size() || texts[size_t(found)].empty()) continue;
            t->texts[i] = texts[size_t(found)].c_str();
        }
    }
}
}  // namespace

KZQXRealTimeText::KZQXRealTimeText(const char* name_, const char* const* ids_, const char** texts_, int count_)
    : name(name_), ids(ids_), texts(texts_), count(count_), next(g_tables) {
    g_tables = this;
}

// The table stays in the list: tables live as long as the program.
KZQXRealTimeText::~KZQXRealTimeText() = default;

KZQXRealTimeText* realtime_text_tables() { return g_tables; }

void realtime_text_select_language(int32_t language) {
    std::lock_guard<std::mutex> lock(g_text_lock);
    select_locked(language);
}

bool realtime_text_use_image(const std::string& image) {
    RealtimeTexts texts;
    std::string error;
    if (!realtime_read(Bytes(reinterpret_cast<const uint8_t*>(image.data()), image.size()), texts, error)) return false;
    std::lock_guard<std::mutex> lock(g_text_lock);
    g_text_images.push_back(std::move(texts));
    g_current = &g_text_images.back();
    g_text_loaded = true;
    return true;
}

void realtime_text_load() {
    message_tables_link();
    {
        std::lock_guard<std::mutex> lock(g_text_lock);
        if (g_text_loaded) return;
    }
    std::string image;
    const char* path = "text/realtime.dat";
    if (!texts_database_load(image) && !database_file_read(path, image)) {
        log_printf("PC: %s cannot be read: the built-in texts stay\n", path);
        return;
    }
    // The image is checked whole before any text is taken from it; a damaged one leaves the
    // built-in texts in place.
    if (!realtime_text_use_image(image)) {
        log_printf("PC: %s is damaged: the built-in texts stay\n", path);
        return;
    }
    realtime_text_select_language(regionSetting.value);
}

void realtime_text_reset_for_test() {
    std::lock_guard<std::mutex> lock(g_text_lock);
    g_text_loaded = false;
    g_current = &g_none;
}
