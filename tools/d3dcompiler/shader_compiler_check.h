// For tests that need compiled shaders under Wine: why the test shader compiler cannot be used
// here (scripts/setup could not fetch it), or nothing when it can.
#pragma once

#include <string>

// Empty when D3DCompile works; otherwise the reason, for GTEST_SKIP.
std::string shader_compiler_unavailable();
