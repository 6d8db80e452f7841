/*
 * Turns the .gcf configurations in a data folder's gameconf subfolder into .sqlite3 databases, and
 * clears away .gcf files that already have one. convert_all sends each listed name to convert_one
 * when no database exists, else to update_one; a failure becomes an entry in the report and the
 * run goes on. Whatever is written goes to a .part file first and is moved to the final name once
 * complete. Two configurations are compared through the bytes gcf_bytes makes of them.
 */
#include "launcher/convert/convert_gameconf.h"

#include <algorithm>

#include "base/text/util.h"
#include "game/database/gcf_sqlite.h"
#include "launcher/convert/convert_files.h"
#include "launcher/install/install_files.h"

namespace gameconf {
namespace {
constexpr uint32_t read_limit = (1u << 26) - 1;  // below 64 MiB

// Ignores case for ASCII letters only, so "A.GCF" passes. A bare ".gcf" does not, as it would
// leave an empty configuration name.
bool ends_with_gcf(const std::wstring& name) {
    static const wchar_t tail[] = L".gcf";
    if (name.size() <= 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        wchar_t c = name[name.size() - 4 + i];
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
        if (c != tail[i]) return false;
    }
    return true;
}

void remove_if_present(const std::wstring& path) {
    if (install::is_file(path)) install::delete_file(path);
}
}  // namespace

// Adds a separator only when the path lacks one; both slash kinds count. An empty data folder
// gives the relative path gameconf.
std::wstring folder(const std::wstring& data_folder) {
    std::wstring f = data_folder;
    if (!f.empty() && f.back() != L'\\' && f.back() != L'/') f.push_back(path_separator);
    return f + L"gameconf" + path_separator;
}

// Names come back without their extension, ready for ".gcf" or ".sqlite3" to be added. A folder
// that cannot be listed gives an empty list, so needs_conversion then answers false.
std::vector<std::wstring> list_files(const std::wstring& data_folder) {
    std::vector<std::wstring> names;
    std::vector<install::FolderItem> items;
    if (!install::list_folder(folder(data_folder), items)) return names;
    for (const install::FolderItem& item : items) {
        if (!item.folder && ends_with_gcf(item.name)) names.push_back(item.name.substr(0, item.name.size() - 4));
    }
    return names;
}

bool needs_conversion(const std::wstring& data_folder) { return !list_files(data_folder).empty(); }

bool read_file(const std::wstring& path, std::string& bytes, std::wstring& error) {
    if (install::read_small_file(path, read_limit, bytes)) return true;
    // The last error is read straight after the failed call, before another call can replace it.
    error = windows_error_text(install::last_error());
    return false;
}

std::vector<uint8_t> gcf_bytes(const GcfConfig& config) {
    // Sorts a copy, so the caller's configuration keeps its own section order.
    GcfConfig sorted = config;
    std::sort(sorted.sections.begin(), sorted.sections.end());
    return gcf_write(sorted);
}

// A database that reads with even one warning counts as unreadable here, because a partial reading
// could not prove that it holds the same configuration. bytes is filled only on success.
bool read_database_as_gcf(const std::wstring& path, GcfConfig& config, std::vector<uint8_t>& bytes, std::wstring& error) {
    std::string file;
    if (!read_file(path, file, error)) return false;
    GcfWarnings warnings;
    std::string text;
    if (!gcf_from_sqlite(file.data(), file.size(), config, warnings, text)) {
        error = utf8_to_wide(text);
        return false;
    }
    if (!warnings.empty()) {
        error = utf8_to_wide(warnings.front());
        return false;
    }
    bytes = gcf_bytes(config);
    return true;
}

std::wstring join_names(const std::vector<std::wstring>& names) {
    std::wstring out;
    for (const std::wstring& n : names) out += (out.empty() ? L"" : L", ") + n;
    return out;
}

bool convert_one(const std::wstring& dir, const std::wstring& c, std::wstring& error) {
    std::string source;
    if (!read_file(dir + c + L".gcf", source, error)) return false;
    GcfConfig config;
    GcfWarnings warnings;
    std::string text;
    if (!gcf_parse(source.data(), source.size(), config, text, warnings)) {
        error = utf8_to_wide(text);
        return false;
    }
    const std::wstring temporary = dir + c + L".sqlite3.part";
    // A .part file left by an interrupted run must not be mixed with the new database.
    remove_if_present(temporary);
    const std::string path = wide_to_utf8(temporary);
    // When the parse gave warnings, the tables alone may not hold everything, so the whole .gcf
    // source is stored in the database as well. The second call runs only if the first succeeded,
    // and text tells of whichever failed.
    if (!gcf_to_sqlite(config, path.c_str(), text) ||
        (!warnings.empty() && !gcf_store_file(source.data(), source.size(), path.c_str(), text))) {
        error = utf8_to_wide(text);
        remove_if_present(temporary);
        return false;
    }
    GcfConfig back;
    std::vector<uint8_t> bytes;
    std::wstring read_error;
    // The .gcf is about to be deleted, so the new database is read back from disk and compared
    // first. An empty read_error below means that the reading worked but the bytes differ.
    if (!read_database_as_gcf(temporary, back, bytes, read_error) || bytes != gcf_bytes(config)) {
        if (read_error.empty()) read_error = tr_wide(L"the database does not read as the file");
        error = tr_format_wide(L"the check of its database failed (%s); the .gcf is kept", read_error);
        remove_if_present(temporary);
        return false;
    }
    uint32_t code = 0;
    if (!install::move_path(temporary, dir + c + L".sqlite3", false, code)) {
        error = windows_error_text(code);
        remove_if_present(temporary);
        return false;
    }
    // A .gcf that survives is settled by the next run's update.
    install::delete_file(dir + c + L".gcf");
    return true;
}

// Settles a .gcf whose database already exists. True means that the .gcf is gone; on false it
// stays, with the reason in error.
bool update_one(const std::wstring& dir, const std::wstring& c, std::wstring& error) {
    std::string source;
    if (!read_file(dir + c + L".gcf", source, error)) return false;
    GcfConfig config;
    GcfWarnings warnings;
    std::string text;
    if (!gcf_parse(source.data(), source.size(), config, text, warnings)) {
        error = tr_format_wide(L"%s (kept)", utf8_to_wide(text));
        return false;
    }
    const std::wstring database = dir + c + L".sqlite3";
    GcfConfig stored;
    std::vector<uint8_t> bytes;
    std::wstring read_error;
    if (!read_database_as_gcf(database, stored, bytes, read_error)) {
        error = tr_format_wide(L"its database cannot be read without warnings (%s): kept", read_error);
        return false;
    }
    // With equal bytes the .gcf adds nothing and the checks below are skipped. With different
    // bytes it may go only if the database has each of its sections and the .gcf is not the newer
    // file; equal times count as not newer.
    if (bytes != gcf_bytes(config)) {
        for (int32_t kind : config.sections) {
            if (!gcf_has_section(stored, kind)) {
                error = tr_wide(L"its database lacks tables the game takes from it: kept");
                return false;
            }
        }
        if (convert_files::creation_time(dir + c + L".gcf") > convert_files::creation_time(database)) {
            error = tr_wide(L"newer than its database, which the game reads: kept (delete the database to have it converted)");
            return false;
        }
    }
    if (!warnings.empty()) {
        // The database changes only by the final move of a completed copy.
        const std::wstring copy = dir + c + L".sqlite3.part";
        // text must be empty here, because the message below takes it when it is filled and the
        // system error code otherwise.
        text.clear();
        uint32_t code = 0;
        bool ok = convert_files::copy_file(database, copy);
        // The code is taken at once, before the clean-up calls can change the last error.
        if (!ok) code = install::last_error();
        if (ok && !gcf_store_file(source.data(), source.size(), wide_to_utf8(copy).c_str(), text)) ok = false;
        if (ok && !install::move_path(copy, database, true, code)) ok = false;
        if (!ok) {
            error = tr_format_wide(L"%s: kept (its sections no table holds could not be put in the database)",
                                   text.empty() ? windows_error_text(code) : utf8_to_wide(text));
            remove_if_present(copy);
            return false;
        }
    }
    if (!install::delete_file(dir + c + L".gcf")) {
        error = windows_error_text(install::last_error());
        return false;
    }
    return true;
}

// True also when there was nothing to do, with an empty summary. The three lists are gathered
// locally and copied out at the end, so a caller may pass null for those it does not want.
bool convert_all(const std::wstring& data_folder, std::wstring& summary, std::vector<std::wstring>* written_out,
                 std::vector<std::wstring>* left_out, std::vector<std::wstring>* beside_out) {
    const std::wstring dir = folder(data_folder);
    std::vector<std::wstring> written, left, beside;
    for (const std::wstring& c : list_files(data_folder)) {
        std::wstring error;
        // Tested for each name just before its conversion; it decides between making a database
        // and checking the one that is there.
        if (install::is_file(dir + c + L".sqlite3")) {
            if (update_one(dir, c, error)) {
                beside.push_back(c);
            } else {
                left.push_back(c + L".gcf: " + error);
            }
        } else if (convert_one(dir, c, error)) {
            written.push_back(c);
        } else {
            left.push_back(c + L".gcf: " + error);
        }
    }
    summary.clear();
    if (!written.empty()) {
        summary = tr_format_wide(L"Game configs written as databases (gameconf\\<config>.sqlite3), their .gcf files deleted: %s.",
                                 join_names(written));
    }
    if (!beside.empty()) {
        summary += (summary.empty() ? L"" : L" ") + tr_format_wide(L"The .gcf files beside their databases deleted: %s.", join_names(beside));
    }
    for (const std::wstring& entry : left) {
        summary += (summary.empty() ? L"" : L" ") + tr_format_wide(L"Left as it was: %s.", entry);
    }
    if (written_out) *written_out = written;
    if (left_out) *left_out = left;
    if (beside_out) *beside_out = beside;
    return left.empty();
}

}  // namespace gameconf
