// Bringing an installed release's folder up to date at the launcher's start: the game
// configurations, databases, stills and image packs still in the console's form are converted,
// pack folders get their sizes and the built-in demo replays are refreshed; one summary tells
// the user what changed and what was left.
#pragma once

#include <string>
#include <vector>

namespace ui {

enum SummarySection {
    summary_configs_written,
    summary_configs_deleted,
    summary_data_written,
    summary_databases_updated,
    summary_stills,
    summary_image_packs,
    summary_demo_replays,
    summary_left,
    summary_section_count
};

struct ConversionSummary {
    std::wstring sections[summary_section_count];
};

// Appends "\n", four blanks, the title, ": " and the names joined by ", " when they are not empty.
void append_summary_line(std::wstring& section, const std::wstring& title, const std::vector<std::wstring>& names);
// Runs what the release's data folder needs, in order, into the summary.
void convert_release(const std::wstring& data_folder, const std::wstring& title, ConversionSummary& summary);
// The message of the non-empty sections; empty when there is nothing to tell.
std::wstring summary_message(const ConversionSummary& summary);
bool summary_is_warning(const ConversionSummary& summary);

}  // namespace ui
