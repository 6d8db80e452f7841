// The portable half of the test shader compiler (d3dcompiler_47.dll for Wine): the text the
// Unix compiler sees, its messages mapped back to the caller's lines, the cache key and the
// cache entry format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct shadercc_define {
    std::string name;
    std::string value;
};

// One compile as the Unix compiler sees it: the caller's defines become #define lines in
// front of the source, because vkd3d-compiler takes no -D and ignores #line.
struct shadercc_job {
    std::string file_name;     // name of the source file in the work folder
    std::string display_name;  // name the caller gave, used in the messages
    std::string text;          // the #define lines, then the source
    int prelude_lines = 0;
};

// Letters, digits and '_', not starting with a digit: entry points, profiles, define names.
bool shadercc_is_identifier(std::string_view text);

// Builds the job; false with the reason in `error` for a define that cannot be written as
// one #define line. A missing source name is reported as "shader.hlsl".
bool shadercc_make_job(std::string_view source, const char* source_name, const std::vector<shadercc_define>& defines,
                       shadercc_job& job, std::string& error);

// The compiler's messages with "file:line:" locations moved back to the caller's lines and
// name, so they point into the caller's own source.
std::string shadercc_fix_messages(std::string_view messages, const shadercc_job& job);

// Cache key of a compile: every input that changes the result, each with its length so that
// no two different inputs run together alike.
uint64_t shadercc_key(const std::vector<std::string_view>& inputs);
std::string shadercc_key_hex(uint64_t key);

// Appends one argument to a Windows command line so that it splits back unchanged.
void shadercc_quote_argument(std::string& line, std::string_view argument);

// A cache entry: the outcome, the DXBC code and the compiler's messages, under a checksum.
struct shadercc_result {
    bool ok = false;
    std::vector<uint8_t> code;
    std::string messages;
};
std::vector<uint8_t> shadercc_encode(const shadercc_result& result);
bool shadercc_decode(const std::vector<uint8_t>& bytes, shadercc_result& result);

// The exit status the driver script leaves in status.txt: "0".."255" and a line end; false for
// anything else (the driver did not get that far).
bool shadercc_parse_status(std::string_view text, int& status);

// vkd3d-compiler's own exit status for a source it refused. Any other failure (the loader or
// the shell could not start it, it was killed) is no result at all and is never cached.
constexpr int kShaderccRefused = 1;
