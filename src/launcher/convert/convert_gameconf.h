// The game-configuration conversion of one data folder: every gameconf\<c>.gcf becomes
// <c>.sqlite3, proven to read back as the same configuration before the .gcf is deleted; a
// .gcf beside an existing database is deleted only when that database holds what it held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/database/gcf_format.h"

namespace gameconf {

std::wstring folder(const std::wstring& data_folder);
std::vector<std::wstring> list_files(const std::wstring& data_folder);
bool needs_conversion(const std::wstring& data_folder);

// True when the left list is empty; each list given is replaced, the summary always.
bool convert_all(const std::wstring& data_folder, std::wstring& summary, std::vector<std::wstring>* written,
                 std::vector<std::wstring>* left, std::vector<std::wstring>* deleted_beside);
bool convert_one(const std::wstring& config_folder, const std::wstring& name, std::wstring& error);
bool update_one(const std::wstring& config_folder, const std::wstring& name, std::wstring& error);

// Whole files below 64 MiB.
bool read_file(const std::wstring& path, std::string& bytes, std::wstring& error);
// The configuration in .gcf form with its sections in ascending order: equal bytes, same
// configuration.
std::vector<uint8_t> gcf_bytes(const GcfConfig& config);
bool read_database_as_gcf(const std::wstring& path, GcfConfig& config, std::vector<uint8_t>& bytes, std::wstring& error);
std::wstring join_names(const std::vector<std::wstring>& names);

}  // namespace gameconf
