// Row codes and the texts that stand for them in SQLite: a label, or "#" and 16 hex digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "game/database/console_formats.h"

struct LabelRegistry {
    std::set<std::string>* texts;  // may be shared by several registries
    std::set<uint64_t> codes;
};

struct Rename {
    uint64_t code;
    std::string label;
};

struct LabelEntry {
    uint64_t code;
    std::string label;
};

// False only for a malformed hex form; the code is then left as it was.
bool label_to_code(const std::string& text, uint64_t& code);
std::string code_to_label(uint64_t code, const LabelMap& labels);
std::string unique_label(std::set<std::string>& texts, std::set<uint64_t>& codes, const std::string& wanted);
void well_known_labels(LabelMap& labels);
std::string race_display_name(uint16_t type, uint16_t index);
int64_t race_display_unnamed_count(const void* bytes, size_t count);
void labels_from_index(Bytes index, Bytes strings, std::vector<LabelEntry>& entries);
// Rewrites the two race display blocks after rows got new labels.
void race_display_relabel(std::string& raceModeBlock, std::string& raceDetailBlock, const std::vector<Rename>& modes,
                          const std::vector<Rename>& details);
