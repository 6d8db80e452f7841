// Recognising a disc image: whether it carries the engine, which boot file and edition it is,
// where its game volume lies and whether that volume is whole; and the names that follow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/install/install_types.h"

namespace install {

struct DatabaseNames {
    std::string paramdb;
    std::string paramstr;
    std::string paramunistr;
    std::string language;  // "JP", "US" or "BR"
};

// A folder given where a disc image is asked for: true with the message that says so in a
// player's words, naming the file to choose instead.
bool refuse_folder_as_image(const std::wstring& path, std::wstring& message);
// Fills info; on false the message says why and not_engine tells "no engine disc" apart.
bool open_disc_image(const IsoImage& image, DiscInfo& info, std::wstring& message, bool& not_engine);

std::string boot_file_name(std::string_view value);
bool cnf_value(std::string_view text, std::string_view key, std::string& value);
int32_t release_of_boot_file(std::string_view boot_file);
std::string region_code(int32_t release);
std::wstring data_folder_name(int32_t release);
std::wstring release_title(int32_t release);
std::wstring disc_display_name(const std::string& boot_file, const std::string& engine_subfolder,
                               const std::string& volume_label);
std::string serial_of_boot_file(std::string_view boot_file);
std::wstring disc_data_folder_name(int32_t release, const std::string& boot_file, const std::string& engine_subfolder,
                                   const std::string& volume_label);
DatabaseNames database_names(const std::string& engine, const std::string& boot_file);
std::string text_language(std::string_view paramdb, std::string_view boot_file);
std::string find_engine_string(const uint8_t* bytes, size_t length, std::string_view prefix, std::string_view suffix);
bool has_rofs_table(const IsoImage& image, const IsoEntry& entry);
bool rofs_head_ok(const uint8_t* head, uint64_t file_size);
bool find_old_volume(const std::wstring& folder);

constexpr uint32_t rofs_head_size = 64;

// DEFLATE cannot expand its input more than 1032 times (a 258-byte match in under two bits), so
// a damaged size field is refused before its buffer is made.
bool unpacked_size_possible(uint64_t packed, uint64_t unpacked);

}  // namespace install
