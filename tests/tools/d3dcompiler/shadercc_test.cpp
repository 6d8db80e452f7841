/*
 * Checks the steps around a shader compile on fixed inputs, without starting a compiler. A source
 * with its defines becomes a job, whose count of added lines later leads messages back to the
 * caller's lines; the inputs become a cache key, and a result becomes bytes that must read back
 * whole or be refused. Quoting of arguments and reading of an exit status are checked against
 * tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shadercc.h"

TEST(ShaderccJob, DefinesGoInFrontAndMessagesPointBackIntoTheCallersSource) {
    shadercc_job job;
    std::string error;
    ASSERT_TRUE(shadercc_make_job("float4 a;\nbad line\n", "C:\\src\\rvg_shaders.hlsl",
                                  {{"SEC_PS", "1"}, {"MERGED_PS", "1"}}, job, error));
    EXPECT_EQ(job.file_name, "rvg_shaders.hlsl");
    EXPECT_EQ(job.text, "#define SEC_PS 1\n#define MERGED_PS 1\nfloat4 a;\nbad line\n");
    EXPECT_EQ(job.prelude_lines, 2);

    const std::string messages =
        "rvg_shaders.hlsl:4:1: E5000: syntax error\n"
        "rvg_shaders.hlsl:1:9: E5001: inside a define\n"
        "other.hlsl:4:1: E5002: another file\n"
        "rvg_shaders.hlsl:x: not a location\n"
        "Failed to compile shader, ret -4.\n";
    EXPECT_EQ(shadercc_fix_messages(messages, job),
              "C:\\src\\rvg_shaders.hlsl:2:1: E5000: syntax error\n"
              "rvg_shaders.hlsl:1:9: E5001: inside a define\n"
              "other.hlsl:4:1: E5002: another file\n"
              "rvg_shaders.hlsl:x: not a location\n"
              "Failed to compile shader, ret -4.\n");
}

// The part after the last slash of either kind is kept and a blank becomes an underscore; a
// missing or empty name, dots alone or a leading dash give shader.hlsl.
TEST(ShaderccJob, SourceNamesBecomeSafeFileNames) {
    const struct {
        const char* given;
        const char* file;
    } cases[] = {
        {nullptr, "shader.hlsl"},      {"", "shader.hlsl"},           {"a/b\\c.hlsl", "c.hlsl"},
        {"..", "shader.hlsl"},         {"../../x y.fx", "x_y.fx"},    {"-o", "shader.hlsl"},
        {"dir/", "shader.hlsl"},       {"ok_name-1.hlsl", "ok_name-1.hlsl"},
    };
    for (const auto& c : cases) {
        shadercc_job job;
        std::string error;
        ASSERT_TRUE(shadercc_make_job("x", c.given, {}, job, error));
        EXPECT_EQ(job.file_name, c.file) << (c.given ? c.given : "(null)");
    }
}

TEST(ShaderccJob, RefusesDefinesThatAreNotOneLineAndDropsATrailingNul) {
    shadercc_job job;
    std::string error;
    EXPECT_FALSE(shadercc_make_job("x", "a.hlsl", {{"A B", "1"}}, job, error));
    // A line break in a value would put a second line, here an #include, into the text.
    EXPECT_FALSE(shadercc_make_job("x", "a.hlsl", {{"A", "1\n#include \"x\""}}, job, error));
    EXPECT_FALSE(shadercc_make_job("x", "a.hlsl", {{"1A", "1"}}, job, error));
    EXPECT_FALSE(error.empty());
    // The length is given because a view made from the literal alone would stop before the NUL.
    ASSERT_TRUE(shadercc_make_job(std::string_view("ab\0", 3), "a.hlsl", {{"A", ""}}, job, error));
    EXPECT_EQ(job.text, "#define A \nab");
}

TEST(ShaderccKey, EveryInputAndItsBoundaryChangesTheKey) {
    const uint64_t base = shadercc_key({"wrapper", "src", "main", "ps_4_0"});
    EXPECT_EQ(base, shadercc_key({"wrapper", "src", "main", "ps_4_0"}));
    EXPECT_NE(base, shadercc_key({"wrapper2", "src", "main", "ps_4_0"}));
    EXPECT_NE(base, shadercc_key({"wrapper", "src", "main", "ps_4_1"}));
    // Both lists join to "abc", so the key must also depend on where each part ends.
    EXPECT_NE(shadercc_key({"ab", "c"}), shadercc_key({"a", "bc"}));
    EXPECT_EQ(shadercc_key_hex(0x0123456789abcdefull), "0123456789abcdef");
    EXPECT_EQ(shadercc_key_hex(1), "0000000000000001");
}

// Backslashes double only before a quote or at the end of a quoted argument, where they would
// otherwise escape the closing quote. In a\\"b the two become four, and one more escapes the
// quote.
TEST(ShaderccQuote, ArgumentsFollowTheWindowsSplittingRules) {
    const struct {
        const char* argument;
        const char* written;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"/home/a b/run.sh", "\"/home/a b/run.sh\""},
        {"a\"b", "\"a\\\"b\""},
        {"a b\\", "\"a b\\\\\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"c:\\no\\blank", "c:\\no\\blank"},
    };
    for (const auto& c : cases) {
        std::string line;
        shadercc_quote_argument(line, c.argument);
        EXPECT_EQ(line, c.written) << c.argument;
    }
    // A line that already holds something gets a blank before the next argument.
    std::string line = "sh";
    shadercc_quote_argument(line, "x");
    EXPECT_EQ(line, "sh x");
}

TEST(ShaderccCache, EntriesRoundTripAndDamagedOnesAreRefused) {
    shadercc_result ok{true, {0x44, 0x58, 0x42, 0x43, 0}, "warning\n"};
    // A failed compile has no code and must still round-trip; a successful one without code is
    // refused further down.
    shadercc_result failed{false, {}, "file:1:1: E5000: bad\n"};
    for (const shadercc_result& r : {ok, failed}) {
        shadercc_result back;
        ASSERT_TRUE(shadercc_decode(shadercc_encode(r), back));
        EXPECT_EQ(back.ok, r.ok);
        EXPECT_EQ(back.code, r.code);
        EXPECT_EQ(back.messages, r.messages);
    }
    std::vector<uint8_t> bytes = shadercc_encode(ok);
    shadercc_result back;
    // Every shorter length is tried, from no bytes to all but the last.
    for (size_t cut = 0; cut < bytes.size(); cut++)
        EXPECT_FALSE(shadercc_decode(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), back)) << cut;
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(shadercc_decode(longer, back));
    std::vector<uint8_t> bad_magic = bytes;
    bad_magic[0] ^= 1;
    EXPECT_FALSE(shadercc_decode(bad_magic, back));
    EXPECT_FALSE(shadercc_decode(shadercc_encode({true, {}, ""}), back));
    // A flipped bit anywhere behind the magic, sizes and payload alike, is caught.
    for (size_t at = 8; at < bytes.size(); at++) {
        std::vector<uint8_t> flipped = bytes;
        flipped[at] ^= 0x10;
        EXPECT_FALSE(shadercc_decode(flipped, back)) << at;
    }
}

// Accepted are 0 to 255 with at most one line end, LF or CR LF; a sign, a second number or no
// digits is refused.
TEST(ShaderccStatus, OnlyAWholeExitStatusIsRead) {
    struct Case {
        const char* text;
        bool read;
        int status;
    } cases[] = {
        {"0\n", true, 0},  {"1\n", true, 1},     {"127\n", true, 127}, {"255", true, 255}, {"0\r\n", true, 0},
        {"", false, 0},    {"\n", false, 0},     {"256\n", false, 0},  {"-1\n", false, 0}, {"1 2\n", false, 0},
        {"1000", false, 0}, {"x\n", false, 0},
    };
    for (const Case& c : cases) {
        // A value no case expects, so a status reported as read but never stored would show.
        int status = -7;
        EXPECT_EQ(shadercc_parse_status(c.text, status), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(status, c.status) << c.text;
        }
    }
}
