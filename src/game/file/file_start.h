// The file system's start on the first game thread: the game volume opens, the file reader
// starts, and the first file goes through the file queue as every batch of loads does.
#pragma once

void fileSystemStart(const char* volume);
