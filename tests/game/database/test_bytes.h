// Small helpers shared by the database tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>

inline std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
