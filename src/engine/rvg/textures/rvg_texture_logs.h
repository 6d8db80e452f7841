// The texture unit's diagnostic logs: the textures decoded more than once (the CPU profile's
// report) and the Tex1 sets uploaded at two VRAM bases in one frame (KZ8PC_TEX1_LOG).
#pragma once

#include <cstdint>
#include <unordered_map>

// Whether a KZ8PC_TEX1_LOG value turns the upload log on: a whole number above 0.
bool rvg_tex1_log_wanted(const char* value);

// Per owner, the texture frame and the block base of its last upload; a line (4000 at most)
// when a set is uploaded again in the same texture frame at another base.
class RvgTex1UploadLog {
public:
    void upload(const void* set, uint32_t owner, uint32_t base, uint32_t blocks, uint64_t texture_frame,
                uint64_t frame);
    uint32_t lines() const { return lines_; }

private:
    struct Last {
        uint64_t texture_frame;
        uint32_t base;
    };
    std::unordered_map<uint32_t, Last> last_;  // never emptied
    uint32_t lines_ = 0;
};

// Every executed "tex1 upload": KZ8PC_TEX1_LOG is read at the first call (turning on is logged).
void rvg_tex1_upload_log(const void* set, uint32_t owner, uint32_t base, uint32_t blocks);
