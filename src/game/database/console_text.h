// Console text: single-byte strings are ISO 8859-1; text strings are EUC-JP in which 0x81
// followed by a byte of 0xA0 or above stands for that ISO 8859-1 character. SQLite holds UTF-8.
#pragma once

#include <cstdint>
#include <string>

bool text_is_ascii(const std::string& bytes);
std::string text_lower(const std::string& bytes);
// Exactly 16 upper-case hex digits, high word first.
std::string code_hex16(uint64_t value);

std::u16string bytes_to_wide(unsigned codePage, const std::string& bytes);
std::string wide_to_bytes(unsigned codePage, const std::u16string& wide, bool& lost);

bool console_decode(const std::string& bytes, std::u16string& wide);
std::string console_encode(const std::u16string& wide, bool& lost);

// consoleText: EUC-JP console text; otherwise single-byte text.
std::string text_to_console(const std::string& utf8, bool consoleText, bool& lost);
// False (output untouched) when the bytes would not come back the same from UTF-8.
bool console_to_text(const std::string& bytes, bool consoleText, std::string& utf8);
