// Test support: read what the program logs, and stop fatal errors from ending the test.
#pragma once

#include <string>
#include <vector>

// Collects every log line written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;
    std::vector<std::string> lines() const;
    bool contains(const std::string& part) const;
    void clear();
};

// Thrown in place of ending the process; the test main installs the hooks for every test.
struct FatalExit {
    int code;
    std::string box_text;
};

// The text of the last message box a fatal stop would have shown.
std::string last_fatal_box();

// A fresh empty folder under the system's temporary folder, ending in a separator. It is
// removed when the test that made it ends (or with the program, when no test was running).
std::string make_temp_folder(const char* tag);

// Called by the test main around each test and at the program's end.
void temp_folders_test_started();
void temp_folders_test_ended();
void temp_folders_program_ended();
