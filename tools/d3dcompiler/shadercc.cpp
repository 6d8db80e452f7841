/*
 * Prepares a shader compile for an outside compiler and stores its outcome as bytes, without
 * touching files or processes itself. D3DCompile builds a job from source and macros, hashes the
 * job and its settings into a key, and tries to decode the cache entry of that name. On a miss,
 * run_compiler quotes the command line, shifts the message line numbers back, and parses the exit
 * status before the result is encoded. The functions keep no state between calls; what links them
 * is the job's prelude line count and the entry layout.
 */
#include "shadercc.h"

#include <cstring>

// ASCII letters, digits and underscores only, so "ps_4_0" passes while an empty text, "4x" or
// "a-b" does not.
bool shadercc_is_identifier(std::string_view text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The last path component of the caller's name, with only plain characters, so that it is
// a safe file name in the work folder.
static std::string file_name_from(const char* source_name) {
    std::string_view name = source_name ? source_name : "";
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string out;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.';
        out += ok ? c : '_';
    }
    // A name ending in a slash leaves nothing here, ".." would name a folder, and a leading dash
    // could be read as an option on the compiler's command line.
    if (out.empty() || out[0] == '.' || out[0] == '-') out = "shader.hlsl";
    return out;
}

bool shadercc_make_job(std::string_view source, const char* source_name, const std::vector<shadercc_define>& defines,
                       shadercc_job& job, std::string& error) {
    job = shadercc_job{};
    job.file_name = file_name_from(source_name);
    // Messages show the caller's full name, while the file on disc has the cleaned one. With a
    // null or empty name both are "shader.hlsl".
    job.display_name = source_name && *source_name ? source_name : job.file_name;
    for (const shadercc_define& d : defines) {
        if (!shadercc_is_identifier(d.name)) {
            error = "invalid macro name \"" + d.name + "\"";
            return false;
        }
        if (d.value.find_first_of("\r\n") != std::string::npos) {
            error = "the definition of macro " + d.name + " spans lines";
            return false;
        }
        job.text += "#define " + d.name + " " + d.value + "\n";
        // Values with line breaks were refused above, so each macro adds exactly one line and this
        // count stays right for shadercc_fix_messages.
        job.prelude_lines++;
    }
    // Callers often count the terminating NUL in the size; the Unix compiler must not see it.
    size_t nul = source.find('\0');
    if (nul != std::string_view::npos) source = source.substr(0, nul);
    job.text.append(source);
    return true;
}

// Undoes the shift made by the #define lines: with two macros, "a.hlsl:5:3: error" for
// "dir/a.hlsl" becomes "dir/a.hlsl:3:3: error". Lines without the file's prefix and a number, or
// pointing into the prelude, are copied unchanged.
std::string shadercc_fix_messages(std::string_view messages, const shadercc_job& job) {
    std::string out;
    const std::string prefix = job.file_name + ":";
    while (!messages.empty()) {
        size_t end = messages.find('\n');
        std::string_view line = messages.substr(0, end == std::string_view::npos ? messages.size() : end + 1);
        messages.remove_prefix(line.size());
        if (line.substr(0, prefix.size()) == prefix) {
            std::string_view rest = line.substr(prefix.size());
            size_t digits = 0;
            long number = 0;
            // Nine digits fit a 32-bit long. With a tenth, the colon test below fails and the line
            // is copied as it stands.
            while (digits < rest.size() && digits < 9 && rest[digits] >= '0' && rest[digits] <= '9')
                number = number * 10 + (rest[digits++] - '0');
            if (digits > 0 && digits < rest.size() && rest[digits] == ':' && number > job.prelude_lines) {
                out += job.display_name + ":" + std::to_string(number - job.prelude_lines);
                out.append(rest.substr(digits));
                continue;
            }
        }
        out.append(line);
    }
    return out;
}

// 64-bit FNV-1a over the inputs in order.
uint64_t shadercc_key(const std::vector<std::string_view>& inputs) {
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; i++) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    };
    for (std::string_view in : inputs) {
        uint64_t size = in.size();
        // Hashing the length first keeps {"ab", "c"} and {"a", "bc"} apart.
        mix(&size, sizeof size);
        mix(in.data(), in.size());
    }
    return h;
}

std::string shadercc_key_hex(uint64_t key) {
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; i--, key >>= 4) out[i] = digits[key & 15];
    return out;
}

void shadercc_quote_argument(std::string& line, std::string_view argument) {
    if (!line.empty()) line += ' ';
    // An empty argument goes on to be quoted, as "" is the only way it keeps its place on the
    // line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        line.append(argument);
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            // Held back until the next character shows whether they must be doubled.
            backslashes++;
            continue;
        }
        // Backslashes count only before a quote: double them there, and escape the quote.
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

static const char kMagic[8] = {'K', 'Z', '8', 'S', 'C', 'C', '2', '\n'};
// 28 bytes: the magic, three 32-bit fields (outcome, code size, message size) and the checksum.
// The fixed offsets in shadercc_decode depend on this layout.
const size_t kHeader = sizeof kMagic + 12 + 8;

// Low byte first, whatever the host's byte order; get32 is the inverse.
static void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

static uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The checksum covers the outcome, both sizes and both payloads: an entry cut short or
// damaged on disc is compiled again instead of being served.
static uint64_t entry_checksum(const uint8_t* fields, const uint8_t* payload, size_t payload_size) {
    return shadercc_key({std::string_view(reinterpret_cast<const char*>(fields), 12),
                         std::string_view(reinterpret_cast<const char*>(payload), payload_size)});
}

std::vector<uint8_t> shadercc_encode(const shadercc_result& result) {
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    put32(out, result.ok ? 1 : 0);
    put32(out, uint32_t(result.code.size()));
    put32(out, uint32_t(result.messages.size()));
    std::vector<uint8_t> payload(result.code.begin(), result.code.end());
    payload.insert(payload.end(), result.messages.begin(), result.messages.end());
    uint64_t sum = entry_checksum(out.data() + sizeof kMagic, payload.data(), payload.size());
    put32(out, uint32_t(sum));
    put32(out, uint32_t(sum >> 32));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The result is written only after every check has passed, so a refused entry leaves it untouched.
bool shadercc_decode(const std::vector<uint8_t>& bytes, shadercc_result& result) {
    if (bytes.size() < kHeader || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
    uint32_t ok = get32(&bytes[8]), code_size = get32(&bytes[12]), text_size = get32(&bytes[16]);
    uint64_t sum = uint64_t(get32(&bytes[20])) | uint64_t(get32(&bytes[24])) << 32;
    // Added in 64 bits, so two huge sizes cannot wrap round to a match. Sizes 100 and 20 need an
    // entry of exactly 148 bytes.
    if (ok > 1 || uint64_t(code_size) + text_size != bytes.size() - kHeader) return false;
    if (ok == 1 && code_size == 0) return false;
    if (entry_checksum(&bytes[8], bytes.data() + kHeader, bytes.size() - kHeader) != sum) return false;
    result.ok = ok == 1;
    result.code.assign(bytes.begin() + kHeader, bytes.begin() + kHeader + code_size);
    result.messages.assign(bytes.begin() + kHeader + code_size, bytes.end());
    return true;
}

// Accepts 0 to 255 with optional line ends: "127\n" gives 127, while "", "-1" and "256" fail and
// leave status alone.
bool shadercc_parse_status(std::string_view text, int& status) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    status = value;
    return true;
}
