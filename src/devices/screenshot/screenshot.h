// Screenshots: the hotkey asks, the renderer takes the request at a present and hands the shown
// picture over, and a short-lived thread writes it as a PNG named by the local time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

void screenshot_hotkey();
// At each present: true once per request; the caller then delivers pixels or a reason.
bool screenshot_pending();
// RGBA pixels, rows top to bottom, packed; taken over.
void screenshot_capture(std::vector<uint8_t>&& pixels, int32_t width, int32_t height);
void screenshot_not_taken(const char* reason);
// Above 0 while a request or a writer is under way.
int32_t screenshot_busy();

struct ScreenshotTime {
    unsigned year, month, day, hour, minute, second;
};
// "kz8pc_YYYY-MM-DD_hh-mm-ss".
std::string screenshot_base_name(const ScreenshotTime& time);
// The first free name of the base (n = 1: "base.png", then "base_n.png" up to 99) among the
// names that exist; empty when all 99 are taken.
std::string screenshot_choose_name(const std::string& base, bool (*exists)(const std::string& name, void* context),
                                   void* context);
