// The catalogues built into the program: every language but English finds its resource and
// translates; English has none and is neither read nor logged.
#include <gtest/gtest.h>

#include "base/ui_text/ui_text.h"
#include "support/log_capture.h"
#include "support/test_env.h"

TEST(UiTextBuiltIn, EveryLanguageHasItsCatalogue) {
    set_env("KZ8PC_LANG_DIR", nullptr);
    LogCapture log;
    for (int i = 1; i < kUiLanguages; ++i) {
        const std::string code = ui_text_language_code(i);
        const UiCatalogue* cat = ui_text_load(i);
        ASSERT_NE(cat, nullptr);
        EXPECT_TRUE(cat->found) << code;
        // Every entry taken: none of them changes its English printf conversions.
        EXPECT_EQ(cat->count, 747) << code;
        EXPECT_TRUE(log.contains("ui_text: " + code + ": 747 translations")) << log.text();
        EXPECT_FALSE(log.contains("other printf conversions")) << log.text();
        ui_text_set_language(i);
        // Texts of several units, one with quotes and backslashes escaped in the catalogue.
        for (const char* english : {"SCREENSHOT COULD NOT BE WRITTEN (SEE THE LOG)", "NONE (KS BUSY)", "NO PICTURE SHOWN",
                                    "A folder's name cannot have any of these characters:  < > : \" / \\ | ? *",
                                    "Axis %d (whole, at rest %s)", "Mouse wheel up",
                                    "Audio buffer insufficient. Raising buffer by 0.5ms...", "Left stick left", "REPLAY SPEED %s",
                                    // The launcher's, with its own conversions: %zu, %.1f, %ld and a literal %%.
                                    "%s: %zu race songs", "Time played: %.1f hours", "%ld mod folders",
                                    "Realistic + Clutch: the clutch is mapped to%s\n\n85 %% of its travel is fully out. "
                                    "Change it in the Controls tab."}) {
            EXPECT_STRNE(ui_text_tr(english), english) << code << ": " << english;
        }
    }
    ui_text_set_language(0);
    const UiCatalogue* english = ui_text_load(0);
    EXPECT_EQ(english->count, 0);
    EXPECT_FALSE(log.contains("ui_text: en"));
    EXPECT_STREQ(ui_text_format("NO SCREENSHOT: %s", "X").c_str(), "NO SCREENSHOT: X");
}
