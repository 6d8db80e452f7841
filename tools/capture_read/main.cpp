// kz8_capture_read FOLDER: prints what a frame capture's folder (capture\frame_N) recorded, or
// exits 1 when its files are damaged or do not agree.
#include <cstdio>

#include "base/log/log.h"
#include "capture_read/capture_reader.h"

namespace {

// The reader's refusals go to the standard error.
void to_stderr(const char* bytes, int length, void*) { std::fwrite(bytes, 1, size_t(length), stderr); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kz8_capture_read CAPTURE_FOLDER\n");
        return 2;
    }
    log_set_tap(to_stderr, nullptr);
    capture_read::Capture capture;
    if (!capture_read::read(argv[1], &capture)) return 1;
    std::fputs(capture_read::describe(capture).c_str(), stdout);
    return 0;
}
