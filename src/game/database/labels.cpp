/*
 * Turns 64-bit row codes into texts a person can edit and back again, and rewrites the race
 * display tables when rows are renamed. A text becomes a code by hashing its console bytes, or by
 * parsing hex after "#"; a code becomes a text through the label map, then by recovery from the
 * code itself, then as the "#" form. race_display_relabel carries a list of renames into both
 * binary blocks together.
 */
#include "game/database/labels.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "game/database/console_text.h"
#include "game/database/name_code.h"
#include "game/database/sqlite_db.h"
#include "game/database/table_catalogue.h"
#include "game/database/table_loader.h"

// A leading "#" means hex and is not hashed, so "#1F" gives 31 while "1F" is hashed as two
// characters. The empty text stands for code 0, and code_to_label turns 0 back into it.
bool label_to_code(const std::string& text, uint64_t& code) {
    if (text.empty()) {
        code = 0;
        return true;
    }
    if (text[0] == '#') {
        std::string rest = text.substr(1);
        // A bare "#" must be refused here: strtoull would read no digit, yet the end test below
        // would pass and give 0.
        if (rest.empty() || rest.find('\0') != std::string::npos) return false;
        char* end = nullptr;
        unsigned long long value = std::strtoull(rest.c_str(), &end, 16);
        if (end != rest.c_str() + rest.size()) return false;
        code = value;
        return true;
    }
    if (text_is_ascii(text)) {
        code = label_code(text);  // the same bytes: no copy made
        return true;
    }
    bool lost = false;
    code = label_code(text_to_console(text, false, lost));
    return true;
}

std::string code_to_label(uint64_t code, const LabelMap& labels) {
    if (code == 0) return {};
    auto found = labels.find(code);
    // The label is hashed again because a map entry whose text does not give this code would read
    // back as a different code.
    if (found != labels.end() && label_code(found->second) == code) {
        std::string text;
        console_to_text(found->second, false, text);
        // label_to_code would parse a text starting with "#" as hex, so such a label is passed
        // over.
        if (!text.empty() && text[0] != '#') return text;
    }
    std::string label = short_label(code);
    if (!label.empty() && label[0] != '#') return label;
    return "#" + code_hex16(code);
}

// Both the text and its code must be free, since two texts may share a code. With "GEAR" taken,
// the next tries are "GEAR_2" and "GEAR_3". The one returned is entered in both sets, so asking
// again for the same text gives a new one.
std::string unique_label(std::set<std::string>& texts, std::set<uint64_t>& codes, const std::string& wanted) {
    for (int attempt = 1;; ++attempt) {
        std::string candidate = attempt == 1 ? wanted : wanted + "_" + std::to_string(attempt);
        uint64_t code = label_code(candidate);
        if (texts.count(candidate) || codes.count(code)) continue;
        texts.insert(candidate);
        codes.insert(code);
        return candidate;
    }
}

void well_known_labels(LabelMap& labels) {
    static const char* const names[] = {
        "-", "-----", "(Null)", "00000", "RACE_MODE_SINGLE", "RACE_MODE_ENDULANCE", "RACE_MODE_LICENSE",
        "RACE_MODE_0_400", "RACE_MODE_0_1000", "RACE_MODE_TIME_ATTACK", "RACE_MODE_2P_BATTLE",
        "RACE_MODE_2P_BATTLE_WIDE", "RACE_MODE_MAX_SPEED_CHALLENGE", "RACE_MODE_REPLAY", "RACE_MODE_DEMO",
        "RACE_MODE_FREE_PRACTICE", "RACE_MODE_TIME_TRIAL", "RACE_MODE_LOGGER",
    };
    // emplace keeps an entry that is already there, so labels put in the map beforehand win over
    // these.
    for (const char* name : names) labels.emplace(nameToCode(name), name);
}

// Names are not unique: type 19 gives "GEAR" for each even index, so a caller that needs one name
// per row must make them distinct. Type 3 with index 5 gives "METERS5"; type 40 gives "TYPE40".
std::string race_display_name(uint16_t type, uint16_t index) {
    static const char* const types[] = {
        "EMPTY", "POSITION", "LAP", "METERS", "BOOST", "TIRE_WEAR", "WARNING", "EVENTS", "RECORD",
        "MAP", "MIRROR", "TIME", "STEERING", "AB_MONITOR", "ONBOARD_TACHO", "REMOTE_TACHO", "BATTLE_TACHO",
        "SPEEDOMETER", "DIGITAL_SPEED", "GEAR", "ODOMETER", "TRIP_METER", "INDICATORS", "CAR_NAME",
        "REPLAY_MODE", "EVENTS2", "TITLE",
    };
    static const char* const times[] = {
        "LAP_TIMES", "TOTAL_TIME", "BEST_LAP", "LAST_LAP", "LAP_TIME", "BEST_LAP_B", "RECORD_TIME",
        "RECORD_LAP", "RECORD_HOLDER", "TIME", "RECORD_SPEED", "TOP_SPEED", "FASTEST_TIME", "TRIAL_TIME",
    };
    std::string number = std::to_string(index);
    switch (type) {
        case 3:
            if (index == 0) return "TACHO_SET_ONBOARD";
            if (index == 1) return "TACHO_SET_REMOTE";
            if (index == 64) return "PANEL_FRAME";
            if (index == 65) return "PANEL";
            return "METERS" + number;
        case 8:
            if (index <= 2) return std::string("RECORD_") + (index == 0 ? "1ST" : index == 1 ? "2ND" : "3RD");
            return "RECORD" + number;
        case 10:
            return index == 0 ? "MIRROR" : "MIRROR" + number;
        case 11:
            if (index >= 1 && index <= 14) return times[index - 1];
            return "TIME" + number;
        case 13:
            return index == 1 ? "BATTERY" : "AB_MONITOR";
        case 19:
            return (index & 1) ? "GEAR_LAMP_ABOVE" : "GEAR";
        case 26:
            return index == 0 ? "TITLE" : "MODE_MESSAGE";
        default:
            if (type < 27) return types[type];
            return "TYPE" + std::to_string(type);
    }
}

// An image that cannot be opened gives 0, the same answer as one with no "#" labels, and the error
// text is dropped.
int64_t race_display_unnamed_count(const void* bytes, size_t count) {
    std::string error;
    sqlite3* db = db_open(bytes, count, error);
    if (!db) return 0;
    int64_t total = db_query_integer(db, "SELECT count(*) FROM RACE_DETAIL WHERE Label LIKE '#%'") +
                    db_query_integer(db, "SELECT count(*) FROM RACE_MODE WHERE Label LIKE '#%'");
    sqlite3_close(db);
    return total;
}

void labels_from_index(Bytes index, Bytes strings, std::vector<LabelEntry>& entries) {
    LabelMap labels;
    label_file_read(index, strings, labels);
    for (const auto& [code, label] : labels) entries.push_back({code, label});
}

namespace {
using CodeMap = std::unordered_map<uint64_t, uint64_t>;

// If a code is listed twice, the later rename wins.
CodeMap code_map(const std::vector<Rename>& renames) {
    CodeMap map;
    for (const Rename& r : renames) map[r.code] = label_code(r.label);
    return map;
}

// Builds a new block from copies of the records, leaving the old block as it was. Each field is
// looked up once by its old code, so exchanging two labels (A to B, B to A) works. A null map
// leaves its column type alone.
std::string rebuild(const std::string& block, const TableBlock& read, const TableDescription& table, const CodeMap* labelMap,
                    const CodeMap* codeMap) {
    std::vector<std::string> records;
    records.reserve(read.records.size());
    for (size_t at : read.records) {
        std::string record = block.substr(at, read.recordSize);
        record.resize(read.recordSize);
        for (int c = 0; c < table.columnCount; ++c) {
            const ColumnDescription& column = table.columns[c];
            const CodeMap* map = column.type == ColumnType::Label ? labelMap : column.type == ColumnType::Code ? codeMap : nullptr;
            if (!map || size_t(column.offset) + 8 > record.size()) continue;
            auto* field = reinterpret_cast<uint8_t*>(record.data() + column.offset);
            auto found = map->find(read_u64_le(field));
            if (found != map->end()) write_u64_le(field, found->second);
        }
        records.push_back(std::move(record));
    }
    // New codes can break the old order, so records are sorted again by their first eight bytes as
    // an unsigned number; equal codes keep their order.
    std::stable_sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
        uint64_t x = a.size() >= 8 ? read_u64_le(reinterpret_cast<const uint8_t*>(a.data())) : 0;
        uint64_t y = b.size() >= 8 ? read_u64_le(reinterpret_cast<const uint8_t*>(b.data())) : 0;
        return x < y;
    });
    std::string laid;
    laid.reserve(records.size() * read.recordSize);
    for (const std::string& record : records) laid += record;
    return table_block_build(read.recordSize, read.version, read.id, laid);
}
}  // namespace

void race_display_relabel(std::string& raceModeBlock, std::string& raceDetailBlock, const std::vector<Rename>& modes,
                          const std::vector<Rename>& details) {
    auto bytes = [](const std::string& s) { return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
    TableBlock modeRead, detailRead;
    // Both blocks must be readable before either is replaced, or the mode rows' codes could stop
    // matching the detail rows.
    if (!table_block_read(bytes(raceModeBlock), modeRead) || !table_block_read(bytes(raceDetailBlock), detailRead)) return;
    CodeMap modeMap = code_map(modes);
    CodeMap detailMap = code_map(details);
    const auto& tables = db_mode_table_schemas();
    // Code columns of the mode table are mapped as detail codes, so they follow renamed detail
    // rows; the detail table's own Code columns stay unchanged.
    std::string newMode = rebuild(raceModeBlock, modeRead, tables[0], &modeMap, &detailMap);
    std::string newDetail = rebuild(raceDetailBlock, detailRead, tables[1], &detailMap, nullptr);
    raceModeBlock = std::move(newMode);
    raceDetailBlock = std::move(newDetail);
}
