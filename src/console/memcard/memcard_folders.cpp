#include "console/memcard/memcard_folders.h"

#include "console/memcard/memcard_card.h"

namespace {

// The console calls and the card operations differ only in their argument types: the console
// library passes the directory record and the information block untyped, and names no file
// for the card information.
int getInfo(int port, int slot) { return memcard_get_info(port, slot, nullptr); }
int getDir(int port, int slot, const char* path, int mode, int maximum, void* table) {
    return memcard_get_dir(port, slot, path, mode, maximum, static_cast<memcard_dir_entry*>(table));
}
int setFileInfo(int port, int slot, const char* path, const void* information, unsigned flags) {
    return memcard_set_file_info(port, slot, path, static_cast<const memcard_dir_entry*>(information),
                                 static_cast<int>(flags));
}

const MemcardBackEnd k_folders = {memcard_init, memcard_port_valid, getInfo,      memcard_check,  memcard_format,
                                  getDir,       memcard_mkdir,      memcard_open, memcard_close,  memcard_read,
                                  memcard_write, memcard_seek,      memcard_delete, memcard_rename, setFileInfo};

}  // namespace

const MemcardBackEnd* memcard_folders_back_end() { return &k_folders; }

void memcard_calls_connect_folders() { memcard_calls_connect(&k_folders); }
