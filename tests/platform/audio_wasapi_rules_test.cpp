// The shared stream's period: near the Buffer setting in whole fundamental periods within the
// engine's bounds on the low-latency path, the engine's default period on the classic one.
#include <gtest/gtest.h>

#include "pc/audio/audio_wasapi_rules.h"

TEST(AudioWasapiRules, LowLatencyPeriodFollowsTheBufferWithinTheEngineBounds) {
    const struct {
        int rate;
        double ms;
        uint32_t fundamental, minimum, maximum, expected;
    } cases[] = {
        {48000, 2.0, 48, 48, 480, 96},     // two fundamental periods
        {48000, 1.0, 48, 48, 480, 48},     // the minimum
        {48000, 20.0, 48, 48, 480, 480},   // the maximum
        {48000, 0.1, 48, 144, 480, 144},   // a minimum above one period
        {48000, 3.0, 128, 128, 1024, 256},  // 144 frames wanted: rounded up to whole periods
        {44100, 2.0, 441, 441, 4410, 441},  // 88.2 frames: ceil 89, one period
        {44100, 2.1, 1, 1, 4410, 93},       // 92.61 frames: ceil
    };
    for (const auto& c : cases) {
        EXPECT_EQ(audio_wasapi_low_latency_period(c.rate, c.ms, c.fundamental, c.minimum, c.maximum), c.expected)
            << c.rate << " Hz, " << c.ms << " ms";
    }
}

TEST(AudioWasapiRules, DefaultPeriodInFramesIsTruncated) {
    EXPECT_EQ(audio_wasapi_default_period(48000, 100000), 480u);   // 10 ms
    EXPECT_EQ(audio_wasapi_default_period(44100, 101587), 447u);   // 447.99 frames
    EXPECT_EQ(audio_wasapi_default_period(192000, 30000), 576u);   // 3 ms
}
