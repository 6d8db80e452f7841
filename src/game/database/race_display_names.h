// Readable names for race display rows: the console's race-mode and display-object files carry
// only codes, so without names every row would reach SQLite as "#" and 16 hex digits. A mode is
// named after its number, an object after the first mode that shows it, its kind and its view.
#pragma once

#include <string>
#include <vector>

#include "game/database/console_formats.h"
#include "game/database/db_convert.h"
#include "game/database/labels.h"
#include "game/database/table_catalogue.h"

struct sqlite3;

// Appends a new name for every row whose code has no label. Rows already labelled keep theirs.
void race_display_names(Bytes modeFile, const TableBlock& modes, Bytes detailFile, const TableBlock& details,
                        const LabelMap& labels, std::vector<Rename>& modeRenames, std::vector<Rename>& detailRenames);

// Names the rows of the two console images in memory: the new names join `pairs` under their
// own codes and the images are rewritten with those codes. Invalid images name nothing.
int name_race_display_rows(std::string& raceModes, std::string& raceDetails, LabelPairs& pairs);

// Names the rows of an existing shared database in one transaction and checks the result
// against what it held before. The caller works on a copy: a failed check leaves the names
// committed.
bool db_name_race_display_rows(const char* path, int& count, std::string& error);

// Brings a stored table to the catalogue's form (inside the caller's transaction), keeping its
// rows and any column the catalogue does not know.
bool db_upgrade_table(sqlite3* db, const TableDescription& table, std::string& error);
