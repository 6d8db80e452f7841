// The race record code: a run's car, course, kind and result packed into 80 bits, given a keyed
// check and a CRC check, enciphered with SAFER SK-128 and printed as 30 decimal digits whose
// first is a check digit over the other 29.
#pragma once

#include <cstdint>

constexpr int kRecordCodeFields = 10;
constexpr int kRecordCodeBlockSize = 12;
constexpr int kRecordCodeLength = 30;

// The bit width of each field, in packing order (80 bits in all).
extern const uint8_t kRecordCodeWidths[kRecordCodeFields];
// The code's SAFER key (the low half, then the high half); a code made under another key does
// not read back.
extern const uint8_t kRecordCodeKey[16];

// The 32-bit keyed value of the clock stamp (and text, when given) behind the 4-bit check.
uint32_t record_code_keyed_hash(const uint8_t* tables, uint32_t stamp, const char* text);
// The 12-byte enciphered block of a 10-byte record.
void record_code_encipher(const uint8_t record[10], uint32_t stamp, const char* text,
                          uint8_t block[kRecordCodeBlockSize]);
// The code of the ten fields (each cut to its width) into out: length digits, left-padded with
// "0"; with a length of 30 or more the first character is the check digit. out needs length + 1
// bytes and ends with a NUL.
void record_code_make(const uint32_t fields[kRecordCodeFields], uint32_t stamp, char* out, int length);
