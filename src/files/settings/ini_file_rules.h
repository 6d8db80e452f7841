// What the ini readers and the writer share: the profile functions' rules for lines, sections
// and keys, and the one system step of a write.
#pragma once

#include <string>
#include <vector>

namespace ini_rules {

bool same_text(const std::string& a, const char* b);  // without letter case
std::string trim(const std::string& text);
// The file's lines without their ends (CR LF or LF); a missing file has none.
std::vector<std::string> split_lines(const std::string& bytes);
std::vector<std::string> read_lines(const char* path);
// The section's name when the line opens one.
bool section_name(const std::string& line, std::string& name);
// The key and value of a "key=value" line, blanks and one pair of quotes around the value gone.
bool key_line(const std::string& line, std::string& key, std::string& value);

// Writes the whole text to a temporary file beside path, flushes it to the disk and puts it in
// the place of path in one step. False when any step fails; path is then as it was.
bool replace_file(const char* path, const std::string& text);

}  // namespace ini_rules
