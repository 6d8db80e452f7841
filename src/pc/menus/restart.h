// Waiting for the previous run and starting the next one.
#pragma once

#include <string>
#include <vector>

void wait_previous_process(int argc, char** argv);
void restart_process(bool as_new_game);
// The Windows rules for splitting a command line into arguments.
std::vector<std::wstring> split_command_line(const std::wstring& line);
