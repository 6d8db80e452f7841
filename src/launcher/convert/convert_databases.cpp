/*
 * Converts a data folder's parameter databases, shared tables and texts, with convert_all as the
 * driver and one write function per kind. Each write function reads its sources into buffers,
 * converts them into a temporary database, hands the buffers to check_and_replace with the
 * matching check, and deletes the sources last. No progress is stored apart from the files
 * themselves: a source that is present while its .sqlite3 file is absent is still to be converted,
 * so a run that failed halfway can be repeated. The code names for the shared tables come from the
 * id files, which the parameter step deletes.
 */
#include "launcher/convert/convert_databases.h"

#include "base/text/util.h"
#include "game/database/db_compare.h"
#include "game/database/labels.h"
#include "game/database/paramdb_loader.h"
#include "game/database/race_display_names.h"
#include "game/database/shared_tables_loader.h"
#include "game/database/texts_loader.h"
#include "launcher/convert/convert_files.h"
#include "launcher/install/install_files.h"

namespace databases {
namespace {
constexpr uint32_t read_limit = (1u << 28) - 1;  // below 256 MiB

std::wstring with_separator(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder.push_back(path_separator);
    return folder;
}

Bytes bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Only the name is folded, and only A to Z, so the tail must be given in lower case: "X.DB"
// matches ".db", while a tail of ".DB" would match nothing.
bool name_ends_with_nocase(const std::wstring& name, const std::wstring& tail) {
    if (name.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        wchar_t a = name[name.size() - tail.size() + i], b = tail[i];
        if (a >= L'A' && a <= L'Z') a = wchar_t(a - L'A' + L'a');
        if (a != b) return false;
    }
    return true;
}

bool starts_with_nocase(const std::wstring& name, const std::wstring& head) {
    if (name.size() < head.size()) return false;
    for (size_t i = 0; i < head.size(); ++i) {
        wchar_t a = name[i];
        if (a >= L'A' && a <= L'Z') a = wchar_t(a - L'A' + L'a');
        if (a != head[i]) return false;
    }
    return true;
}

std::wstring join(const std::vector<std::wstring>& items) {
    std::wstring out;
    for (const std::wstring& item : items) out += (out.empty() ? L"" : L", ") + item;
    return out;
}

std::wstring not_deleted_note(const std::wstring& not_deleted) {
    return not_deleted.empty() ? std::wstring() : L" " + tr_format_wide(L"(not deleted: %s)", not_deleted);
}

// Clears the way for a new temporary file or drops a partial one; a failed deletion is not
// reported.
void remove_if_present(const std::wstring& path) {
    if (install::is_file(path)) install::delete_file(path);
}

// The first warning of a load fails the check: a database the game would repair is not the
// database the sources make.
bool loaded_cleanly(bool loaded, const WarningList& warnings, std::string& error) {
    if (!loaded) return false;
    if (warnings.empty()) return true;
    error = warnings.front();
    return false;
}

// The code-name pairs of every id file pair in the folder.
LabelPairs names_from_id_files(const std::wstring& folder) {
    LabelPairs pairs;
    std::vector<install::FolderItem> items;
    if (!install::list_folder(folder, items)) return pairs;
    for (const install::FolderItem& item : items) {
        if (item.folder || !starts_with_nocase(item.name, L".id_db_idx") || !name_ends_with_nocase(item.name, L".db")) continue;
        std::string index, strings;
        std::wstring error;
        // The tail after the 10 characters of ".id_db_idx" picks the partner: ".id_db_idx_us.db"
        // goes with ".id_db_str_us.db". If either of the two can't be read, the pair is skipped.
        if (!read_file(folder + item.name, index, error) ||
            !read_file(folder + L".id_db_str" + item.name.substr(10), strings, error)) {
            continue;
        }
        std::vector<LabelEntry> entries;
        labels_from_index(bytes_of(index), bytes_of(strings), entries);
        for (const LabelEntry& e : entries) pairs.emplace_back(e.code, e.label);
    }
    return pairs;
}
}  // namespace

std::wstring database_folder(const std::wstring& data_folder) {
    return with_separator(data_folder) + L"database" + path_separator;
}
std::wstring text_folder(const std::wstring& data_folder) { return with_separator(data_folder) + L"text" + path_separator; }

bool read_file(const std::wstring& path, std::string& bytes, std::wstring& error) {
    if (install::read_small_file(path, read_limit, bytes)) return true;
    error = windows_error_text(install::last_error());
    return false;
}

bool read_source(const std::wstring& folder, const std::wstring& name, std::string& bytes, std::wstring& error) {
    if (read_file(folder + name, bytes, error)) return true;
    // Names the file, because a caller may read several and the system's text doesn't say which
    // one failed.
    error = name + L": " + error;
    return false;
}

void delete_sources(const std::wstring& folder, const std::vector<std::wstring>& names, std::wstring& not_deleted) {
    not_deleted.clear();
    for (const std::wstring& name : names) {
        // A file that is absent is not an error, since the id files are optional. One that can't
        // be deleted is listed, and the rest are still tried.
        if (install::is_file(folder + name) && !install::delete_file(folder + name)) {
            not_deleted += (not_deleted.empty() ? L"" : L", ") + name;
        }
    }
}

std::wstring warnings_note(const std::vector<std::string>& warnings) {
    std::wstring note;
    // Two warnings a and b give " (a; b)"; none gives an empty text, so the note can be appended
    // to an entry as it is.
    for (const std::string& w : warnings) note += (note.empty() ? L" (" : L"; ") + utf8_to_wide(w);
    if (!note.empty()) note += L")";
    return note;
}

std::vector<std::wstring> list_paramdb_variants(const std::wstring& folder) {
    std::vector<std::wstring> variants;
    std::vector<install::FolderItem> items;
    if (!install::list_folder(folder, items)) return variants;
    for (const install::FolderItem& item : items) {
        // Ten characters are the shortest match, "paramdb.db" (7 + 3), which also keeps size() -
        // 10 below from wrapping around.
        if (item.folder || item.name.size() < 10 || !starts_with_nocase(item.name, L"paramdb") ||
            !name_ends_with_nocase(item.name, L".db")) {
            continue;
        }
        // "paramdb_us.db" has 13 characters and gives the 3 after the prefix, "_us"; "paramdb.db"
        // gives an empty suffix, which is a variant too.
        std::wstring v = item.name.substr(7, item.name.size() - 10);
        if (!install::is_file(folder + L"paramdb" + v + L".sqlite3")) variants.push_back(v);
    }
    return variants;
}

bool common_needs_conversion(const std::wstring& folder) {
    if (install::is_file(folder + L"common.sqlite3")) return false;
    // One of the four is enough to ask for the conversion, though write_common needs them all; an
    // incomplete set is thus reported as not converted instead of being passed over in silence.
    for (const wchar_t* name : {L"carcolor.db", L"carcolor.sdb", L"racemode.db", L"racedetail.db"}) {
        if (install::is_file(folder + name)) return true;
    }
    return false;
}

bool realtime_needs_conversion(const std::wstring& data_folder) {
    std::wstring folder = text_folder(data_folder);
    return install::is_file(folder + L"realtime.dat") && !install::is_file(folder + L"realtime.sqlite3");
}

bool race_rows_need_naming(const std::wstring& folder) {
    const std::wstring path = folder + L"common.sqlite3";
    std::string bytes;
    std::wstring error;
    // The whole database is read into memory to count. A missing or unreadable file counts as
    // nothing to name.
    return install::is_file(path) && read_file(path, bytes, error) && race_display_unnamed_count(bytes.data(), bytes.size()) > 0;
}

bool needs_conversion(const std::wstring& data_folder) {
    const std::wstring folder = database_folder(data_folder);
    // Mirrors the steps of convert_all; a conversion added there needs its test here too.
    return !list_paramdb_variants(folder).empty() || common_needs_conversion(folder) || race_rows_need_naming(folder) ||
           realtime_needs_conversion(data_folder);
}

bool name_race_display_rows(const std::wstring& folder, int& count, std::wstring& error) {
    count = 0;
    const std::wstring path = folder + L"common.sqlite3", copy = path + L".part";
    remove_if_present(copy);
    if (!convert_files::copy_file(path, copy)) {
        error = windows_error_text(install::last_error());
        return false;
    }
    std::string text;
    int named = 0;
    if (!db_name_race_display_rows(wide_to_utf8(copy).c_str(), named, text)) {
        install::delete_file(copy);
        error = utf8_to_wide(text);
        return false;
    }
    uint32_t code = 0;
    // The database already exists here, so the move must replace it; check_and_replace passes
    // false, as its target is new.
    if (!install::move_path(copy, path, true, code)) {
        install::delete_file(copy);
        error = windows_error_text(code);
        return false;
    }
    count = named;
    return true;
}

bool check_paramdb(const std::vector<std::string>& sources, const std::string& database, std::string& error) {
    ParamdbImages loaded;
    WarningList warnings;
    // The loader runs as an argument; the warnings and the error are passed by reference, so
    // loaded_cleanly sees what it filled in.
    if (!loaded_cleanly(db_load_paramdb(database.data(), database.size(), loaded, warnings, error), warnings, error)) {
        return false;
    }
    // Needs at least three sources, in the order paramdb, paramstr, paramunistr; they are indexed
    // without a bounds check. The fourth member stays empty, as the id files are not handed to
    // this check.
    ParamdbImages source{sources[0], sources[1], sources[2], {}};
    return paramdb_compare(source, loaded, error);
}

bool check_common(const std::vector<std::string>& sources, const std::string& database, std::string& error) {
    SharedImages loaded;
    WarningList warnings;
    if (!loaded_cleanly(db_load_shared_tables(database.data(), database.size(), loaded, warnings, error), warnings, error)) {
        return false;
    }
    // Expects the buffers of write_common as they are: the two colour files, then the two race
    // files, the latter after naming.
    SharedImages source{sources[0], sources[1], sources[2], sources[3], {}};
    return shared_compare(source, loaded, error);
}

bool check_realtime(const std::vector<std::string>& sources, const std::string& database, std::string& error) {
    std::string loaded;
    WarningList warnings;
    if (!loaded_cleanly(db_load_texts(database.data(), database.size(), loaded, warnings, error), warnings, error)) {
        return false;
    }
    return texts_compare(sources[0], loaded, error);
}

// Takes charge of the temporary file: it is either moved to its final name or deleted, whichever
// of the reading, the check or the move failed. The sources are not touched here; a caller may
// delete them only after a true result.
bool check_and_replace(const std::wstring& temporary, const std::wstring& final_path, const std::vector<std::string>& sources,
                       DatabaseCheck check, std::wstring& error) {
    std::string bytes;
    if (read_file(temporary, bytes, error)) {
        std::string text;
        if (check(sources, bytes, text)) {
            uint32_t code = 0;
            if (install::move_path(temporary, final_path, false, code)) return true;
            error = windows_error_text(code);
        } else {
            error = tr_format_wide(L"the check of the database failed (%s); the files are kept", utf8_to_wide(text));
        }
    }
    install::delete_file(temporary);
    return false;
}

bool write_paramdb(const std::wstring& folder, const std::wstring& v, std::wstring& note, std::wstring& error) {
    const std::vector<std::wstring> names{L"paramdb" + v + L".db", L"paramstr" + v + L".db", L"paramunistr" + v + L".db",
                                          L".id_db_idx" + v + L".db", L".id_db_str" + v + L".db"};
    std::vector<std::string> buffers(5);
    // Without any one of the three parameter files the variant fails, before a temporary file is
    // made.
    for (size_t i = 0; i < 3; ++i) {
        if (!read_source(folder, names[i], buffers[i], error)) return false;
    }
    std::wstring ignored;
    for (size_t i = 3; i < 5; ++i) {
        // The id files are optional: a missing one goes to the converter as an empty buffer and
        // its error is dropped.
        if (!read_file(folder + names[i], buffers[i], ignored)) buffers[i].clear();
    }
    const std::wstring temporary = folder + L"paramdb" + v + L".sqlite3.part";
    remove_if_present(temporary);
    ParamdbSources sources{bytes_of(buffers[0]), bytes_of(buffers[1]), bytes_of(buffers[2]), bytes_of(buffers[3]),
                           bytes_of(buffers[4])};
    std::string text;
    WarningList warnings;
    if (!db_convert_paramdb(sources, wide_to_utf8(temporary).c_str(), text, warnings)) {
        remove_if_present(temporary);
        error = utf8_to_wide(text);
        return false;
    }
    buffers.resize(3);
    if (!check_and_replace(temporary, folder + L"paramdb" + v + L".sqlite3", buffers, check_paramdb, error)) return false;
    std::wstring not_deleted;
    // From here on the result is true: sources that can't be deleted only show up in the note, and
    // the new .sqlite3 file keeps the variant from being listed again.
    delete_sources(folder, names, not_deleted);
    note = warnings_note(warnings) + not_deleted_note(not_deleted);
    return true;
}

// The naming call is qualified with :: because this namespace has a function of the same name with
// other parameters, which would hide it. It works on a copy of the names, so the caller's list
// stays as it is.
bool write_common(const std::wstring& folder, const LabelPairs& names, std::wstring& note, std::wstring& error) {
    // Read in the order carcolor.db, carcolor.sdb, racemode.db, racedetail.db.
    const std::vector<std::wstring> files{L"carcolor.db", L"carcolor.sdb", L"racemode.db", L"racedetail.db"};
    std::vector<std::string> buffers(4);
    for (size_t i = 0; i < 4; ++i) {
        if (!read_source(folder, files[i], buffers[i], error)) return false;
    }
    // Rows with only a code get readable names; the race images are renamed the same way, so the
    // check compares the database with the sources as named.
    LabelPairs labels = names;
    ::name_race_display_rows(buffers[2], buffers[3], labels);
    const std::wstring temporary = folder + L"common.sqlite3.part";
    remove_if_present(temporary);
    // The converter's structure takes the race images first, so the buffers go in as 2, 3, 0, 1
    // and not in reading order.
    SharedSources sources{bytes_of(buffers[2]), bytes_of(buffers[3]), bytes_of(buffers[0]), bytes_of(buffers[1])};
    std::string text;
    WarningList warnings;
    if (!db_convert_shared_tables(sources, labels, wide_to_utf8(temporary).c_str(), text, warnings)) {
        remove_if_present(temporary);
        error = utf8_to_wide(text);
        return false;
    }
    if (!check_and_replace(temporary, folder + L"common.sqlite3", buffers, check_common, error)) return false;
    std::wstring not_deleted;
    delete_sources(folder, files, not_deleted);
    note = warnings_note(warnings) + not_deleted_note(not_deleted);
    return true;
}

bool write_realtime(const std::wstring& data_folder, std::wstring& note, std::wstring& error) {
    const std::wstring folder = text_folder(data_folder);
    std::vector<std::string> buffers(1);
    if (!read_source(folder, L"realtime.dat", buffers[0], error)) return false;
    const std::wstring temporary = folder + L"realtime.sqlite3.part";
    remove_if_present(temporary);
    std::string text;
    if (!db_convert_texts(bytes_of(buffers[0]), wide_to_utf8(temporary).c_str(), text)) {
        remove_if_present(temporary);
        error = utf8_to_wide(text);
        return false;
    }
    if (!check_and_replace(temporary, folder + L"realtime.sqlite3", buffers, check_realtime, error)) return false;
    std::wstring not_deleted;
    delete_sources(folder, {L"realtime.dat"}, not_deleted);
    note = not_deleted_note(not_deleted);
    return true;
}

bool convert_all(const std::wstring& data_folder, std::wstring& summary, std::vector<std::wstring>* written_out,
                 std::vector<std::wstring>* not_converted_out, std::vector<std::wstring>* updated_out) {
    const std::wstring folder = database_folder(data_folder);
    std::vector<std::wstring> written, not_converted, updated;
    // Must come before the loop: write_paramdb deletes the id files these names are read from, and
    // write_common needs them afterwards.
    const LabelPairs names = names_from_id_files(folder);
    // The list is complete before the first pass, so the files that write_paramdb adds and deletes
    // don't disturb it. A failed variant doesn't stop the next.
    for (const std::wstring& v : list_paramdb_variants(folder)) {
        std::wstring note, error;
        if (write_paramdb(folder, v, note, error)) {
            written.push_back(L"database\\paramdb" + v + note);
        } else {
            not_converted.push_back(L"database\\paramdb" + v + L": " + error);
        }
    }
    if (common_needs_conversion(folder)) {
        std::wstring note, error;
        if (write_common(folder, names, note, error)) {
            written.push_back(L"database\\common" + note);
        } else {
            not_converted.push_back(L"database\\common: " + error);
        }
    }
    if (realtime_needs_conversion(data_folder)) {
        std::wstring note, error;
        if (write_realtime(data_folder, note, error)) {
            written.push_back(L"text\\realtime" + note);
        } else {
            not_converted.push_back(L"text\\realtime: " + error);
        }
    }
    // Asked after the shared tables were written, so that a database made just now is examined as
    // well as an older one.
    if (race_rows_need_naming(folder)) {
        int count = 0;
        std::wstring error;
        if (name_race_display_rows(folder, count, error)) {
            std::wstring entry = tr_wide(L"database\\common: %d race display rows named");
            // The count is put in by hand; a translated text without %d is used as it stands.
            size_t at = entry.find(L"%d");
            if (at != std::wstring::npos) entry.replace(at, 2, std::to_wstring(count));
            updated.push_back(entry);
        } else {
            not_converted.push_back(tr_format_wide(L"database\\common, naming its race display rows: %s", error));
        }
    }
    // Successes come first, then updates, then failures, joined with single blanks. With nothing
    // to do the summary is empty.
    summary.clear();
    if (!written.empty()) {
        summary = tr_format_wide(L"Databases written (<name>.sqlite3), the files they were made of deleted: %s.", join(written));
    }
    for (const std::wstring& entry : updated) {
        summary += (summary.empty() ? L"" : L" ") + tr_format_wide(L"Updated: %s.", entry);
    }
    for (const std::wstring& entry : not_converted) {
        summary += (summary.empty() ? L"" : L" ") + tr_format_wide(L"Not converted: %s.", entry);
    }
    if (written_out) *written_out = written;
    if (not_converted_out) *not_converted_out = not_converted;
    if (updated_out) *updated_out = updated;
    return not_converted.empty();
}

}  // namespace databases
