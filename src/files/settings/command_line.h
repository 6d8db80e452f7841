// The game program's own command-line options and the quoting used for a restart.
#pragma once

#include <string>
#include <vector>

// Appends one argument to a command line so that the Windows splitter reads it back unchanged.
void command_line_quote(std::wstring& line, const std::wstring& argument);

// The command line of a new run: the program, the old arguments (after the program name) less
// every "--restart-after" pair and every "--new-game", then "--new-game" when asked, then
// "--restart-after" and the id of the run that is ending.
std::wstring restart_command_line(const std::wstring& program, const std::vector<std::wstring>& old_arguments,
                                  bool as_new_game, unsigned long process_id);

// The process id after the first "--restart-after" that has a following argument; false when
// there is none.
bool restart_after_process_id(int argc, char** argv, unsigned long& process_id);

// "--new-game" before any game thread exists; the restart flags set by the system menu.
void new_game_requested();
// Every "--new-game" of the arguments sets the flag and logs that the save is not loaded.
void read_new_game_options(int argc, char** argv);
bool new_game_flag();
void restart_request(bool as_new_game);
bool restart_requested();
bool restart_as_new_game();
