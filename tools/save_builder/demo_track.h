// The demo card's best-lap record: a time trial's run on the demo loop in the demo wagon, full
// throttle, then the brake, then nothing, laid out from the saved-race and control-record formats
// (not by the game's writer), with the card folder's name, summary and description that make it
// a best-lap save of the game's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// The run: its race kind, event, course and car, and its frames.
constexpr const char* kDemoTrackRace = "RaceTimeTrial";
constexpr const char* kDemoTrackEvent = "AT010001";
constexpr const char* kDemoTrackCourse = "a";
constexpr const char* kDemoTrackCar = "car_b1";
constexpr int kDemoTrackThrottleFrames = 1500, kDemoTrackBrakeFrames = 120, kDemoTrackFrames = 1800;
// The time trial's race kind and its course's number plus 1, as a saved race's summary keeps them.
constexpr int32_t kDemoTrackKind = 3, kDemoTrackNumber = 1;
constexpr const char* kDemoTrackComment = "DEMO RUN";

// A label's 64-bit code: the sum of its bytes (16 bits), then each byte added after a 7-bit
// rotation.
uint64_t label_code(const std::string& label);
// The run's accelerator and brake at a frame (0..4096).
int demo_track_throttle(int frame);
int demo_track_brake(int frame);
// The saved race: its one-car header and the player's recorded controls.
std::vector<uint8_t> demo_track_record();
// The card file: the save header and the complemented record.
std::vector<uint8_t> demo_track_file();
// The 96-byte summary the card's file browser shows.
std::vector<uint8_t> demo_track_summary();
// The 964-byte save description.
std::vector<uint8_t> demo_track_icon_sys();
// The save folder's name: the serial prefix, B, and seven characters of the record's key.
std::string demo_track_folder();

}  // namespace fixtures
