// A small gzip writer for fixtures: stored blocks, or fixed Huffman codes with greedy matches.
#pragma once

#include <string>

enum class GzipMode { stored, fixed };

std::string gzip_pack(const std::string& bytes, GzipMode mode = GzipMode::fixed);
// The raw DEFLATE data alone.
std::string deflate_pack(const std::string& bytes, GzipMode mode = GzipMode::fixed);
