// The boot's calls into the file area: mounting the game volume starts the file system (its
// reader thread and the first load through the queue), and the queue starts empty.
#include "game/file/file_queue.h"
#include "game/file/file_start.h"
#include "game/race/flow_services.h"

void fsMount(const char* volume) { fileSystemStart(volume); }

void fileQueueReset() { fileQueueForget(); }
