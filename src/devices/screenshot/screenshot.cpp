/*
 * Carries a screenshot from key press to file. screenshot_hotkey sets a request,
 * screenshot_pending takes it and marks a capture as open, and the capturing code then ends it
 * with either screenshot_capture or screenshot_not_taken. A capture becomes a heap job for a
 * writer thread, which picks a free name, writes the PNG and posts a notice. Atomic counters track
 * progress across threads, and a lock lets one job at a time choose its name and write.
 */
#include "devices/screenshot/screenshot.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "base/log/log.h"
#include "base/ui_text/ui_text.h"
#include "devices/osd/osd_notice.h"
#include "devices/screenshot/screenshot_os.h"
#include "files/settings/paths.h"

namespace {

std::atomic<bool> g_requested{false};
std::atomic<int32_t> g_capturing{0};
// Counts jobs handed over but not finished, including those waiting for the lock.
std::atomic<int32_t> g_writers{0};
// Names are chosen and files written one job at a time, so that a second screenshot of the
// same second sees the first one's file.
std::mutex g_write_lock;

struct Job {
    std::vector<uint8_t> pixels;
    int32_t width, height;
    ScreenshotTime time;
};

// A translated format must keep the name, width and height placeholders in this order. Text beyond
// 255 bytes is cut.
void notice(const char* format_english, const char* a = nullptr, int32_t width = 0, int32_t height = 0) {
    char text[256];
    std::snprintf(text, sizeof text, ui_text_tr(format_english), a ? a : "", int(width), int(height));
    osd_notice_post(text);
}

bool name_exists(const std::string& name, void* folder) {
    return screenshot_os_exists(*static_cast<const std::string*>(folder), name);
}

void write_job(Job& job) {
    std::lock_guard<std::mutex> lock(g_write_lock);
    std::string folder = paths_screenshots();
    screenshot_os_make_folder(folder);
    // The folder travels as the context pointer, which name_exists casts back to a string.
    std::string name = screenshot_choose_name(screenshot_base_name(job.time), name_exists, &folder);
    if (name.empty()) {
        // Never write over an earlier picture: 99 in one second is far beyond any key repeat.
        log_printf("screenshot: %s%s.png and its 98 other names exist: nothing written", folder.c_str(),
                   screenshot_base_name(job.time).c_str());
        osd_notice_post(ui_text_tr("SCREENSHOT COULD NOT BE WRITTEN (SEE THE LOG)"));
        return;
    }
    if (screenshot_os_write_png(folder, name, job.pixels, job.width, job.height)) {
        log_printf("screenshot: %s%s (%d x %d)", folder.c_str(), name.c_str(), int(job.width), int(job.height));
        notice("SCREENSHOT: %s %d X %d", name.c_str(), job.width, job.height);
    } else {
        log_printf("screenshot: %s%s (%d x %d) could not be written", folder.c_str(), name.c_str(), int(job.width),
                   int(job.height));
        osd_notice_post(ui_text_tr("SCREENSHOT COULD NOT BE WRITTEN (SEE THE LOG)"));
    }
}

// Owns the job from here on and deletes it.
void writer_body(void* argument) {
    Job* job = static_cast<Job*>(argument);
    screenshot_os_lower_priority();
    write_job(*job);
    delete job;
    // Comes last, so the job counts as busy until its file and notice are done.
    g_writers.fetch_sub(1);
}

}  // namespace

void screenshot_hotkey() {
    // One unfinished job still allows another request; two or more refuse it.
    if (g_writers.load() > 1) {
        osd_notice_post(ui_text_tr("SCREENSHOT: STILL WRITING THE LAST ONES"));
        return;
    }
    g_requested = true;
}

bool screenshot_pending() {
    // The exchange takes the request in one step, so several presses before this call yield one
    // screenshot.
    if (!g_requested.exchange(false)) return false;
    g_capturing = 1;
    return true;
}

void screenshot_capture(std::vector<uint8_t>&& pixels, int32_t width, int32_t height) {
    Job* job = new Job{std::move(pixels), width, height, screenshot_os_local_time()};
    // Counted before the thread starts, because the writer subtracts one when it ends.
    g_writers.fetch_add(1);
    g_capturing = 0;
    // Without a thread the job still belongs to this function, so the count is undone and the job
    // deleted here.
    if (!screenshot_os_start_writer(writer_body, job)) {
        g_writers.fetch_sub(1);
        delete job;
        screenshot_not_taken("NO THREAD TO WRITE IT");
    }
}

// The log gets the reason as passed, the notice its translation. Also closes the open capture.
void screenshot_not_taken(const char* reason) {
    log_printf("screenshot: not taken: %s", reason);
    char text[256];
    std::snprintf(text, sizeof text, ui_text_tr("NO SCREENSHOT: %s"), ui_text_tr(reason));
    osd_notice_post(text);
    g_capturing = 0;
}

// A sum rather than a flag: two writers and a new request give 3.
int32_t screenshot_busy() { return (g_requested ? 1 : 0) + g_writers.load() + g_capturing.load(); }

std::string screenshot_base_name(const ScreenshotTime& t) {
    char base[48];
    // The remainders bound each field's width, so the name is 25 characters and fits the buffer.
    std::snprintf(base, sizeof base, "kz8pc_%04u-%02u-%02u_%02u-%02u-%02u", t.year % 10000u, t.month % 100u,
                  t.day % 100u, t.hour % 100u, t.minute % 100u, t.second % 100u);
    return base;
}

std::string screenshot_choose_name(const std::string& base, bool (*exists)(const std::string& name, void* context),
                                   void* context) {
    for (int n = 1; n <= 99; ++n) {
        // The first try has no number, then "_2" to "_99" follow; an empty result means all 99 are
        // taken.
        std::string name = n == 1 ? base + ".png" : base + "_" + std::to_string(n) + ".png";
        if (!exists(name, context)) return name;
    }
    return {};
}
