/*
 * Runs the conversions an installed release still needs and gathers their results as text, one
 * string per SummarySection. convert_release asks each converter whether there is work, runs it
 * and files its text under the matching section, or under summary_left when it failed. As the
 * append functions add to what is there, one ConversionSummary can take several releases, told
 * apart by their titles. When all have run, summary_message joins the filled sections into one
 * message, and summary_is_warning tells whether something was left.
 */
#include "launcher/run/startup_conversions.h"

#include "base/log/log.h"
#include "base/text/util.h"
#include "launcher/convert/convert_databases.h"
#include "launcher/convert/convert_gameconf.h"
#include "launcher/install/install_demo.h"
#include "launcher/run/image_packs.h"
#include "launcher/run/pack_sizes.h"
#include "launcher/run/stills.h"

namespace ui {

namespace {

// Indexed by SummarySection, so the texts must stand in the enum's order. Each has one %s, which
// takes the lines gathered for that section. A section added to the enum without a text here would
// still compile and leave a null pointer at the end.
constexpr const wchar_t* section_formats[summary_section_count] = {
    L"The game configs were written as SQLite databases, which the game reads from now on:\n%s\n\nEach is "
    L"gameconf\\<config>.sqlite3 in the version's folder, a table for each part of the config, for any SQLite editor "
    L"(DB Browser for SQLite...); the tables' schema says what the columns are. The .gcf files they were made of are "
    L"deleted.",
    L"The game configs' .gcf files were deleted - their databases (gameconf\\<config>.sqlite3), which the game reads, "
    L"hold what they held:\n%s",
    L"Game data files were written as SQLite databases, which the game reads from now on:\n%s\n\nA region's car "
    L"database is database\\paramdb<region>.sqlite3 in the version's folder (its parameters, strings and labels in "
    L"one), the colours and race modes database\\common.sqlite3, the texts the game prints in each language "
    L"text\\realtime.sqlite3, for any SQLite editor; the tables' schema says what the columns are. The files they were "
    L"made of are deleted.",
    L"Databases updated (the race display's rows that had only a number for a name now have names, which the game "
    L"takes as before):\n%s",
    L"The arcade menus' course and class stills were written as PNG files, which the game reads from now on:\n%s",
    L"The image packs (.imgs: the race HUD's pictures, race\\<language>\\display.imgs, and the packs the game leaves "
    L"unused) were written as folders of PNG files, which the game reads from now on - race\\US\\display\\<picture>.png, "
    L"any picture editor's, alpha included; a picture of another size is drawn at its original's (the folder's "
    L"sizes.txt):\n%s",
    L"The demo replays of the licence tests and the arcade time trials built into this launcher were written where the "
    L"installed ones differed (demo\\<name>, and the disc's copies of it):\n%s",
    L"Left as they were:\n%s",
};

// The text goes through as a list of one name, so an empty text adds no line.
void append_text(std::wstring& section, const std::wstring& title, const std::wstring& text) {
    append_summary_line(section, title, {text});
}

// A converter's text to its section, or to the left section when it failed.
void append_result(ConversionSummary& summary, SummarySection section, const std::wstring& title, bool ok,
                   const std::wstring& text) {
    append_text(summary.sections[ok ? section : summary_left], title, text);
}

}  // namespace

void append_summary_line(std::wstring& section, const std::wstring& title, const std::vector<std::wstring>& names) {
    std::wstring joined;
    for (size_t i = 0; i < names.size(); ++i) joined += (i ? L", " : L"") + names[i];
    // Adding nothing for an empty list matters beyond this line: summary_message and
    // summary_is_warning both take a section that is not empty as something to tell.
    if (joined.empty()) return;
    section += L"\n    " + title + L": " + joined;
}

// The order of the steps counts for the image packs: they are unpacked before the search for
// folders without sizes, so a folder the conversion leaves without sizes.txt is dealt with in the
// same run. A failed step does not stop those after it.
void convert_release(const std::wstring& data_folder, const std::wstring& title, ConversionSummary& summary) {
    std::wstring* const sections = summary.sections;
    std::wstring text;
    if (gameconf::needs_conversion(data_folder)) {
        std::vector<std::wstring> written, left, deleted;
        // Success is not judged from a return value here; the three lists say what became of the
        // configs, and text is not shown.
        gameconf::convert_all(data_folder, text, &written, &left, &deleted);
        append_summary_line(sections[summary_configs_written], title, written);
        append_summary_line(sections[summary_configs_deleted], title, deleted);
        for (const std::wstring& config : left) sections[summary_left] += L"\n    " + title + L": gameconf\\" + config;
    }
    if (databases::needs_conversion(data_folder)) {
        std::vector<std::wstring> written, left, updated;
        databases::convert_all(data_folder, text, &written, &left, &updated);
        append_summary_line(sections[summary_data_written], title, written);
        append_summary_line(sections[summary_databases_updated], title, updated);
        for (const std::wstring& file : left) append_text(sections[summary_left], title, file);
    }
    if (stills::has_stills(data_folder)) {
        const bool ok = stills::write_stills(data_folder, text);
        append_result(summary, summary_stills, title, ok, text);
    }
    if (image_packs::has_packs(data_folder)) {
        const bool ok = image_packs::convert_all(data_folder, text);
        append_result(summary, summary_image_packs, title, ok, text);
    }
    if (image_packs::has_folders_without_sizes(data_folder)) {
        const bool ok = image_packs::write_sizes_from_disc(data_folder, text);
        // Shares the section of the pack conversion, so a release can have two lines there. A
        // false result, which also means that sizes came from the PNG files as they are, moves the
        // text to summary_left, where it counts towards the warning.
        append_result(summary, summary_image_packs, title, ok, text);
    }
    int count = 0;
    // Called without asking first whether there is work: a success with a count of 0 means that
    // nothing had to be written, and adds no line.
    if (!install::write_demo_replays(data_folder, true, count, text)) {
        append_text(sections[summary_left], title, text);
    } else if (count > 0) {
        append_text(sections[summary_demo_replays], title, tr_fill(L"%d demo replays", {std::to_wstring(count)}));
    }
}

std::wstring summary_message(const ConversionSummary& summary) {
    std::wstring message;
    // Sections come in the enum's order, so what was left is told last.
    for (int s = 0; s < summary_section_count; ++s) {
        if (summary.sections[s].empty()) continue;
        if (!message.empty()) message += L"\n\n";
        // Each line in a section starts with its own newline, so after the format's "\n%s" a blank
        // line separates the heading from the list.
        message += tr_fill(section_formats[s], {summary.sections[s]});
    }
    return message;
}

bool summary_is_warning(const ConversionSummary& summary) {
    return !summary.sections[summary_left].empty();
}

}  // namespace ui
