// Row codes: every row, car, part, course and race is found by the 64-bit code of its id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The code of a NUL-terminated id; the empty id gives 0.
uint64_t nameToCode(const char* name);

// The same code over a byte string of known length (NUL bytes count like any other).
uint64_t label_code(const char* bytes, size_t length);
inline uint64_t label_code(const std::string& bytes) { return label_code(bytes.data(), bytes.size()); }

// The printable label of 1 to 8 characters whose code is the given one; empty when none is.
std::string short_label(uint64_t code);
