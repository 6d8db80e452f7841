// The host build has no message box: the notice lives in the log alone.
#include "files/game/data_file_notice.h"

void notice_box_start(const std::string&) {}
bool notice_box_set_text(const std::string&) { return false; }
void notice_box_close() {}
bool notice_box_running() { return false; }
