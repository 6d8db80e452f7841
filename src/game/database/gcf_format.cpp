/*
 * Reads a product config image into rows, writes rows back as an image, and supplies the name
 * order and section copying that go with it. Parsing follows offsets from the section table to
 * bodies, lists and entries through a bounds-checked reader, whose failure flag decides at the end
 * whether the caller's config is replaced. Writing grows a single buffer: a block is reserved
 * first and its offsets are filled in once the parts they point to have a place. Section offsets
 * count from the start of the file, inner ones from the record or body that holds them.
 */
#include "game/database/gcf_format.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "game/database/console_formats.h"

namespace {
const GcfSectionInfo kSections[kGcfSectionKinds] = {
    {kGcfGeneral, "general"},     {kGcfCars, "cars"},         {kGcfCourses, "courses"},
    {kGcfEvents, "events"},       {kGcfBestTimes, "best_times"}, {kGcfServices, "services"},
    {kGcfDemos, "demos"},         {kGcfCardDemos, "card_demos"}, {kGcfPrizes, "prizes"},
};

const char* const kNotConfig = "not a product config (its header has no sections)";
const char* const kOutside = "a part of it points outside the file";
// Entries and lists may be shared inside a file, so a small file could name a huge number of
// rows; a file that asks for far more than its size can hold is refused instead of read.
const char* const kTooMany = "it names its parts more often than a file of its size can hold";

// In a flat section the body holds a count and an array of offsets that lead straight to the
// entries.
bool is_flat(int32_t kind) {
    return kind == kGcfEvents || kind == kGcfBestTimes || kind == kGcfServices || kind == kGcfDemos || kind == kGcfCardDemos;
}
// These have one level more: the body leads to named lists, and each list has its own count and
// array of entries.
bool is_named_lists(int32_t kind) { return kind == kGcfCourses || kind == kGcfCars || kind == kGcfPrizes; }

// Every read checks that its bytes lie inside the file; one that does not clears the flag and
// gives 0 or an empty text.
class Reader {
public:
    // The allowance grows with the file: 1000 bytes give 64 * 1000 + 65536 = 129536 units. At 32 a
    // row that stops the reading at the 4048th row, or sooner when the texts are charged too.
    Reader(const uint8_t* p, size_t size) : p_(p), size_(size), budget_(64 * uint64_t(size) + 65536) {}
    // Once cleared it is not set again, so a caller can make several reads and test it once
    // afterwards.
    bool good = true;
    bool overBudget = false;

    uint32_t u32(uint64_t at) {
        if (!inside(at, 4)) return 0;
        return read_u32_le(p_ + at);
    }
    int32_t s32(uint64_t at) { return int32_t(u32(at)); }
    int32_t s16(uint64_t at) { return inside(at, 2) ? int16_t(read_u16_le(p_ + at)) : 0; }
    int32_t s8(uint64_t at) { return inside(at, 1) ? int8_t(p_[at]) : 0; }
    std::string str(uint32_t at) {
        if (!inside(at, 1)) return {};
        // The search ends at the end of the file, so a text without its closing zero counts as a
        // failure.
        const void* nul = std::memchr(p_ + at, 0, size_ - at);
        if (!nul) {
            good = false;
            return {};
        }
        size_t length = size_t(static_cast<const uint8_t*>(nul) - (p_ + at));
        // Charged at each read, because many fields may point to one long text and each of them
        // gets a copy of it.
        charge(length);
        return std::string(reinterpret_cast<const char*>(p_ + at), length);
    }
    // A string field: its offset counts from the record that holds it, wrapping at 2^32.
    std::string field(uint32_t record, uint32_t fieldAt) { return str(record + u32(uint64_t(record) + fieldAt)); }
    void charge(uint64_t units) {
        // Using up the last unit already counts as too much. The allowance then stays at 0, so
        // later charges fail as well.
        if (units >= budget_) {
            budget_ = 0;
            overBudget = true;
            good = false;
        } else {
            budget_ -= units;
        }
    }

private:
    bool inside(uint64_t at, uint64_t n) {
        // Compares by subtraction, because at + n could wrap for a huge n. With 10 bytes, reading
        // 4 at position 8 fails, as only 2 are left.
        if (at <= size_ && size_ - at >= n) return true;
        good = false;
        return false;
    }
    const uint8_t* p_;
    uint64_t size_;
    uint64_t budget_;
};

constexpr uint64_t kRowCost = 32;

// Appends one row for the entry at e; the list name is used only by courses, cars and prizes. A
// row is appended even if one of its reads failed, which does no harm because the parse then drops
// the whole result. The field offsets here must agree with those in gcf_write.
void read_entry(Reader& r, int32_t kind, uint32_t e, const std::string& list, GcfConfig& c) {
    r.charge(kRowCost);
    switch (kind) {
        case kGcfEvents:
        case kGcfBestTimes:
        case kGcfServices:
        case kGcfCardDemos: {
            GcfNamedValue v;
            v.name = r.field(e, 0);
            v.value = r.s32(uint64_t(e) + 4);
            auto& rows = kind == kGcfEvents ? c.events : kind == kGcfBestTimes ? c.best_times
                                                     : kind == kGcfServices  ? c.services
                                                                             : c.card_demos;
            rows.push_back(std::move(v));
            break;
        }
        case kGcfDemos: {
            GcfDemoRow d;
            d.race = r.field(e, 0);
            d.course = r.field(e, 4);
            d.shop_car = r.field(e, 8);
            d.shop_car_position = r.s32(uint64_t(e) + 12);
            d.requirement = r.s32(uint64_t(e) + 16);
            c.demos.push_back(std::move(d));
            break;
        }
        case kGcfCourses: {
            GcfCourseRow row;
            row.list = list;
            row.course = r.field(e, 0);
            row.available = r.s8(uint64_t(e) + 4);
            row.flag = r.s8(uint64_t(e) + 5);
            row.level = r.s16(uint64_t(e) + 6);
            row.length = r.s32(uint64_t(e) + 8);
            c.courses.push_back(std::move(row));
            break;
        }
        case kGcfCars: {
            GcfCarRow row;
            row.category = list;
            row.car = r.field(e, 0);
            row.race = r.field(e, 4);
            row.selectable = r.s16(uint64_t(e) + 8);
            row.level = r.s16(uint64_t(e) + 10);
            row.race_step = r.s32(uint64_t(e) + 12);
            c.cars.push_back(std::move(row));
            break;
        }
        case kGcfPrizes: {
            GcfPrizeRow row;
            row.prize_set = list;
            row.unknown = r.s32(e);
            row.car = r.field(e, 4);
            row.color = r.s32(uint64_t(e) + 8);
            row.weight = r.s32(uint64_t(e) + 12);
            c.prizes.push_back(std::move(row));
            break;
        }
        default:
            break;
    }
}

// The parser takes this before and after reading a part: the first value is where the part's rows
// begin, and the difference is how many it added. That still works when a kind occurs twice and
// its rows share one vector.
size_t row_count(const GcfConfig& c, int32_t kind) {
    switch (kind) {
        case kGcfEvents: return c.events.size();
        case kGcfBestTimes: return c.best_times.size();
        case kGcfServices: return c.services.size();
        case kGcfCardDemos: return c.card_demos.size();
        case kGcfDemos: return c.demos.size();
        case kGcfCourses: return c.courses.size();
        case kGcfCars: return c.cars.size();
        case kGcfPrizes: return c.prizes.size();
        default: return 0;
    }
}

// The image being written: blocks at multiples of 4, strings pooled over the whole image.
class Writer {
public:
    std::vector<uint8_t> buffer;

    // Rounds the end up to a multiple of 4, so a buffer of 13 bytes gives a block at 16, and fills
    // the new bytes with zeros. It returns a position and not a pointer, because later growth may
    // move the buffer.
    uint32_t alloc(size_t n) {
        buffer.resize((buffer.size() + 3) & ~size_t(3), 0);
        uint32_t at = uint32_t(buffer.size());
        buffer.resize(buffer.size() + n, 0);
        return at;
    }
    // A text already in the image is not stored again; its earlier position is returned. Texts are
    // added without alignment, and the next alloc makes up for that.
    uint32_t place(const std::string& text) {
        auto found = pool_.find(text);
        if (found != pool_.end()) return found->second;
        uint32_t at = uint32_t(buffer.size());
        buffer.insert(buffer.end(), text.begin(), text.end());
        buffer.push_back(0);
        pool_.emplace(text, at);
        return at;
    }
    // The setters write into existing bytes only, so the record must have been allocated before.
    void u32(uint32_t at, uint32_t v) { write_u32_le(&buffer[at], v); }
    void u16(uint32_t at, int32_t v) { write_u16_le(&buffer[at], uint16_t(v)); }
    void u8(uint32_t at, int32_t v) { buffer[at] = uint8_t(v); }
    // The offset may wrap when a shared text lies before its record: text at 40 and record at 100
    // store 4294967236, and the reader's 32-bit addition leads back to 40. The text is placed
    // before u32 takes its address in the buffer, so growth cannot leave that address stale.
    void text(uint32_t record, uint32_t fieldAt, const std::string& t) { u32(record + fieldAt, place(t) - record); }

private:
    std::map<std::string, uint32_t> pool_;
};

// Sorts pointers and leaves the rows in place, so the vector must outlive the result unchanged.
// Rows with equal names keep their order.
template <class Row, class Key>
std::vector<const Row*> in_name_order(const std::vector<Row>& rows, Key key) {
    std::vector<const Row*> order;
    order.reserve(rows.size());
    for (const Row& row : rows) order.push_back(&row);
    std::stable_sort(order.begin(), order.end(), [&](const Row* a, const Row* b) { return gcf_name_less(key(*a), key(*b)); });
    return order;
}

// The body, 8 bytes allocated by the caller, gets the count and the distance to an array of
// offsets. The entries follow, each with its name's offset and its value, and the array slots
// count from the body.
void write_named_values(Writer& w, uint32_t body, const std::vector<const GcfNamedValue*>& rows) {
    w.u32(body, uint32_t(rows.size()));
    uint32_t array = w.alloc(4 * rows.size());
    w.u32(body + 4, array - body);
    for (size_t i = 0; i < rows.size(); ++i) {
        uint32_t e = w.alloc(8);
        w.text(e, 0, rows[i]->name);
        w.u32(e + 4, uint32_t(rows[i]->value));
        w.u32(array + 4 * uint32_t(i), e - body);
    }
}

// Groups rows by key into named lists, the reverse of the parser's two-level loop. Rows keyed A,
// B, A give list A with the first and third row, then list B with the second. Order within a list
// is kept, but how lists were interleaved is not stored. Lists arise only from keys that rows
// carry, so one without entries is not written.
template <class Row, class Key, class Put>
void write_lists(Writer& w, uint32_t body, const std::vector<Row>& rows, Key key, bool sortNames, size_t entrySize, Put put) {
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const Row& row : rows) keys.push_back(key(row));
    std::vector<std::string> names = gcf_list_names(keys);
    if (sortNames) std::stable_sort(names.begin(), names.end(), gcf_name_less);
    w.u32(body, uint32_t(names.size()));
    uint32_t array = w.alloc(4 * names.size());
    w.u32(body + 4, array - body);
    for (size_t j = 0; j < names.size(); ++j) {
        // A list record is its name's offset, its entry count and the distance to its array of
        // entry offsets, 4 bytes each.
        uint32_t record = w.alloc(12);
        w.text(record, 0, names[j]);
        uint32_t count = 0;
        // Counted ahead of the writing, because the array's size must be known before the entries
        // are placed behind it.
        for (const std::string& k : keys) count += k == names[j];
        w.u32(record + 4, count);
        uint32_t entries = w.alloc(4 * size_t(count));
        w.u32(record + 8, entries - record);
        uint32_t k = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (keys[i] != names[j]) continue;
            uint32_t e = w.alloc(entrySize);
            put(e, rows[i]);
            // Entry offsets count from the list record, while the list's own offset, written
            // below, counts from the body.
            w.u32(entries + 4 * k++, e - record);
        }
        w.u32(array + 4 * uint32_t(j), record - body);
    }
}
}  // namespace

// The array has kGcfSectionKinds elements and no end marker.
const GcfSectionInfo* gcf_sections() { return kSections; }

// An unknown kind gives an empty text and not null, which gcf_take_section relies on when it looks
// at the first character.
const char* gcf_section_name(int32_t kind) {
    for (const GcfSectionInfo& s : kSections) {
        if (s.kind == kind) return s.name;
    }
    return "";
}

bool gcf_has_section(const GcfConfig& config, int32_t kind) {
    return std::find(config.sections.begin(), config.sections.end(), kind) != config.sections.end();
}

// Orders bytes as signed values, so 0xE9 counts as -23 and sorts before "A". The end of a text
// still comes before every other byte: "ab" precedes "ab" followed by 0xE9, although -23 is below
// 0.
int gcf_name_compare(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int8_t x = int8_t(*a), y = int8_t(*b);
        if (x != y) {
            if (*a == 0) return -1;
            if (*b == 0) return 1;
            return x < y ? -1 : 1;
        }
        if (x == 0) return 0;
    }
}

// The same signed order for strings, with the shorter one first when it is the beginning of the
// other.
bool gcf_name_less(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int8_t x = int8_t(a[i]), y = int8_t(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Drops duplicates and keeps the order of first appearance: B, A, B gives B, A.
std::vector<std::string> gcf_list_names(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& n : names) {
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}

bool gcf_parse(const void* bytes, size_t size, GcfConfig& config, std::string& error, GcfWarnings& warnings) {
    return gcf_parse_spans(bytes, size, config, nullptr, error, warnings);
}

bool gcf_parse_spans(const void* bytes, size_t size, GcfConfig& config, std::vector<GcfSectionSpan>* spans,
                     std::string& error, GcfWarnings& warnings) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (size < 4 || !p) {
        error = kNotConfig;
        return false;
    }
    // The count is checked before any section is read: 0 sections or more than the maximum means
    // that this is not a config.
    uint32_t n = read_u32_le(p);
    if (n < 1 || n > kGcfMaxSections) {
        error = kNotConfig;
        return false;
    }
    Reader r(p, size);
    // Rows and spans gather in locals, so a failure halfway leaves the caller's config and spans
    // as they were.
    GcfConfig c;
    std::vector<GcfSectionSpan> found;
    const uint32_t table = r.u32(4);
    for (uint32_t i = 0; i < n; ++i) {
        if (!r.good) break;
        // Worked out in 64 bits, so a large table offset runs past the end and fails instead of
        // wrapping to the start. The relative offsets below wrap at 32 bits on purpose, matching
        // how Writer::text stores them.
        const uint64_t at = uint64_t(table) + 8 * uint64_t(i);
        const int32_t kind = r.s32(at);
        const uint32_t body = r.u32(at + 4);
        if (!r.good) break;
        GcfSectionSpan span;
        span.kind = kind;
        span.first = row_count(c, kind);
        if (kind == kGcfGeneral) {
            c.idle_seconds = r.s32(body);
            c.demo_time_limit = r.s32(uint64_t(body) + 4);
            span.idle_seconds = c.idle_seconds;
            span.demo_time_limit = c.demo_time_limit;
        } else if (is_flat(kind) || is_named_lists(kind)) {
            uint32_t count = r.u32(body);
            // A count above the limit fails at once, and the loop below then does not run.
            if (count > kGcfMaxItems) r.good = false;
            uint32_t array = body + r.u32(uint64_t(body) + 4);
            for (uint32_t j = 0; j < count && r.good; ++j) {
                uint32_t item = body + r.u32(uint64_t(array) + 4 * uint64_t(j));
                if (!r.good) break;
                if (is_flat(kind)) {
                    read_entry(r, kind, item, std::string(), c);
                    continue;
                }
                GcfListSpan list;
                list.name = r.field(item, 0);
                list.first = row_count(c, kind);
                uint32_t entries = r.u32(uint64_t(item) + 4);
                if (entries > kGcfMaxItems) r.good = false;
                uint32_t listArray = item + r.u32(uint64_t(item) + 8);
                for (uint32_t k = 0; k < entries && r.good; ++k) {
                    uint32_t e = item + r.u32(uint64_t(listArray) + 4 * uint64_t(k));
                    if (r.good) read_entry(r, kind, e, list.name, c);
                }
                // Taken from the rows really added, so it is the list's share of the kind's
                // vector, beginning at list.first.
                list.count = row_count(c, kind) - list.first;
                span.lists.push_back(std::move(list));
            }
        } else {
            warnings.push_back("section type " + std::to_string(kind) + ": not one the game reads (left out)");
            // Skipping here keeps the kind out of both the sections and the spans, which therefore
            // stay in step by index. Its body is not read, so it may point anywhere.
            continue;
        }
        span.count = row_count(c, kind) - span.first;
        c.sections.push_back(kind);
        found.push_back(std::move(span));
    }
    if (!r.good) {
        // Both causes clear the same flag; the second one tells a file that asks for too much from
        // one that points outside itself.
        error = r.overBudget ? kTooMany : kOutside;
        return false;
    }
    config = std::move(c);
    if (spans) *spans = std::move(found);
    return true;
}

// Lays out the sections in the order config.sections gives. With two sections the header takes
// bytes 0 to 7, the table 8 to 23, and the first body starts at 24. Each table entry holds the
// kind and the body's position from the start of the file.
std::vector<uint8_t> gcf_write(const GcfConfig& c) {
    Writer w;
    const size_t n = c.sections.size();
    w.alloc(8);
    uint32_t table = w.alloc(8 * n);
    w.u32(0, uint32_t(n));
    w.u32(4, table);
    auto nameOf = [](const GcfNamedValue& v) -> const std::string& { return v.name; };
    for (size_t i = 0; i < n; ++i) {
        const int32_t kind = c.sections[i];
        const uint32_t entry = table + 8 * uint32_t(i);
        w.u32(entry, uint32_t(kind));
        if (kind == kGcfGeneral) {
            uint32_t body = w.alloc(8);
            w.u32(body, uint32_t(c.idle_seconds));
            w.u32(body + 4, uint32_t(c.demo_time_limit));
            w.u32(entry + 4, body);
        } else if (kind == kGcfEvents || kind == kGcfBestTimes || kind == kGcfServices) {
            // These three kinds are written sorted by name, so their rows may come back from a
            // parse in another order than they had here.
            const auto& rows = kind == kGcfEvents ? c.events : kind == kGcfBestTimes ? c.best_times : c.services;
            uint32_t body = w.alloc(8);
            write_named_values(w, body, in_name_order(rows, nameOf));
            w.u32(entry + 4, body);
        } else if (kind == kGcfCardDemos) {
            // Card demos use the same layout but keep the order of their rows.
            std::vector<const GcfNamedValue*> rows;
            for (const GcfNamedValue& v : c.card_demos) rows.push_back(&v);
            uint32_t body = w.alloc(8);
            write_named_values(w, body, rows);
            w.u32(entry + 4, body);
        } else if (kind == kGcfDemos) {
            uint32_t body = w.alloc(8);
            w.u32(body, uint32_t(c.demos.size()));
            uint32_t array = w.alloc(4 * c.demos.size());
            w.u32(body + 4, array - body);
            for (size_t k = 0; k < c.demos.size(); ++k) {
                const GcfDemoRow& d = c.demos[k];
                // An entry takes 20 bytes: three text offsets and two numbers, as read_entry
                // expects. Demos keep their order.
                uint32_t e = w.alloc(20);
                w.text(e, 0, d.race);
                w.text(e, 4, d.course);
                w.text(e, 8, d.shop_car);
                w.u32(e + 12, uint32_t(d.shop_car_position));
                w.u32(e + 16, uint32_t(d.requirement));
                w.u32(array + 4 * uint32_t(k), e - body);
            }
            w.u32(entry + 4, body);
        } else if (kind == kGcfCourses) {
            uint32_t body = w.alloc(8);
            // Course lists keep the order in which their names first appear.
            write_lists(w, body, c.courses, [](const GcfCourseRow& r) { return r.list; }, false, 12,
                        [&](uint32_t e, const GcfCourseRow& r) {
                            w.text(e, 0, r.course);
                            // Only the low byte is stored: -1 becomes 0xFF and is read back as -1,
                            // so values must lie within -128 to 127. The level below has 16 bits
                            // in the same way.
                            w.u8(e + 4, r.available);
                            w.u8(e + 5, r.flag);
                            w.u16(e + 6, r.level);
                            w.u32(e + 8, uint32_t(r.length));
                        });
            w.u32(entry + 4, body);
        } else if (kind == kGcfCars) {
            uint32_t body = w.alloc(8);
            write_lists(w, body, c.cars, [](const GcfCarRow& r) { return r.category; }, false, 16,
                        [&](uint32_t e, const GcfCarRow& r) {
                            w.text(e, 0, r.car);
                            w.text(e, 4, r.race);
                            w.u16(e + 8, r.selectable);
                            w.u16(e + 10, r.level);
                            w.u32(e + 12, uint32_t(r.race_step));
                        });
            w.u32(entry + 4, body);
        } else if (kind == kGcfPrizes) {
            uint32_t body = w.alloc(8);
            // Only prize sets are sorted by name; the rows inside each set keep their order.
            write_lists(w, body, c.prizes, [](const GcfPrizeRow& r) { return r.prize_set; }, true, 16,
                        [&](uint32_t e, const GcfPrizeRow& r) {
                            w.u32(e, uint32_t(r.unknown));
                            w.text(e, 4, r.car);
                            w.u32(e + 8, uint32_t(r.color));
                            w.u32(e + 12, uint32_t(r.weight));
                        });
            w.u32(entry + 4, body);
        } else {
            // A kind without a known layout keeps its table entry but gets no body.
            w.u32(entry + 4, 0);
        }
    }
    // The explicit move is needed because a member of a local object is not moved on return by
    // itself, and the whole image would be copied.
    return std::move(w.buffer);
}

// Replaces the target's whole section with the source's and merges no rows. Nothing changes when
// the source lacks the section or the kind is unknown.
void gcf_take_section(GcfConfig& target, const GcfConfig& source, int32_t kind) {
    if (!gcf_has_section(source, kind) || gcf_section_name(kind)[0] == 0) return;
    switch (kind) {
        case kGcfGeneral:
            target.idle_seconds = source.idle_seconds;
            target.demo_time_limit = source.demo_time_limit;
            break;
        case kGcfCars: target.cars = source.cars; break;
        case kGcfCourses: target.courses = source.courses; break;
        case kGcfEvents: target.events = source.events; break;
        case kGcfBestTimes: target.best_times = source.best_times; break;
        case kGcfServices: target.services = source.services; break;
        case kGcfDemos: target.demos = source.demos; break;
        case kGcfCardDemos: target.card_demos = source.card_demos; break;
        case kGcfPrizes: target.prizes = source.prizes; break;
        default: break;
    }
    // A section new to the target is added at the end, while one it already had keeps its place in
    // the written order.
    if (!gcf_has_section(target, kind)) target.sections.push_back(kind);
}
