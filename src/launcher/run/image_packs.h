// Image packs to folders of PNG files: every ".imgs" of a data folder becomes the folder of its
// name (less ".imgs") holding <picture>.png and sizes.txt, which the game reads from then on. A
// pack is deleted only when its folder builds back, as the game builds it, into its pictures.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/image_pack/image_pack.h"

namespace image_packs {

class Imaging;

struct PackResult {
    bool converted = false;
    int pictures = 0;  // PNG files written and read back in this run
    int kept = 0;      // PNG files already there, left as they were
    std::wstring message;
};

// One set for the whole run, shared by the workers: they take packs by the counter.
struct WorkerContext {
    std::atomic<uint32_t>* next;
    const std::vector<std::wstring>* packs;
    std::vector<PackResult>* results;
    const std::wstring* data_folder;
};

// The packs under the data folder, as paths relative to it, in the order of the listings.
void list_packs(const std::wstring& data_folder, const std::wstring& relative, std::vector<std::wstring>& packs);
bool has_packs(const std::wstring& data_folder);
// True when no pack was left (also when there was none); the report is one paragraph, empty
// without packs.
bool convert_all(const std::wstring& data_folder, std::wstring& report);
// The number of workers for that many packs on a machine of that many hardware threads.
unsigned worker_count(unsigned hardware_threads, size_t packs);
void worker(WorkerContext context);
// Starts one more worker thread over its own copy of the context.
void start_worker(const WorkerContext& context, std::vector<std::thread>& threads);
// Writes the file whole or not at all.
bool write_file_atomic(const std::wstring& path, const std::string& bytes);
bool convert_pack(Imaging& imaging, const std::wstring& data_folder, const std::wstring& pack, int& pictures,
                  int& kept, std::wstring& message);

// A whole file of 1 byte to 256 MiB.
bool read_file(const std::wstring& path, std::string& bytes);
bool is_file_name(const std::string& name);
bool same_name(const std::string& a, const std::string& b);
// The pack's alpha (0 to 128) in a PNG's 0 to 255, and back.
uint8_t widen_alpha(uint32_t alpha);
uint32_t narrow_alpha(uint8_t alpha);
void to_png_pixels(const ImagePackPicture& picture, std::vector<uint8_t>& bytes);
bool read_png_back(Imaging& imaging, const std::wstring& path, const std::string& name, ImagePackPicture& picture,
                   std::vector<uint8_t>& bytes);

}  // namespace image_packs
