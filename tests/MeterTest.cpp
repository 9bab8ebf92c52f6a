/*
 * Tests MeterComponent by driving its timerCallback by hand and reading getDisplayLevel, or
 * rendering it to an image, against a shared MeterLevels struct that the test writes between
 * ticks. The mode number selects the field: 0 reads level, 1 reads peak, 2 reads amount. The
 * expected values encode the display rules: a -60 to 0 dB map for level and peak, a linear scale
 * over 18 for amount, an instant rise and a fall of a fifth of the gap per tick.
 */
#include "UiHelpers.h"
#include "lib/ui/MeterComponent.h"
#include "lib/ui/Theme.h"

#include <limits>

using namespace testing_support;
using qir::ui::MeterComponent;
using qir::ui::MeterLevels;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Ticks repeatedly and returns the resting display value. A full-scale fall leaves 0.8^60, about
// 1.5e-6 of its distance, after the default 60 ticks.
float settle (MeterComponent& meter, int ticks = 60)
{
    for (int i = 0; i < ticks; ++i)
        meter.timerCallback();
    return meter.getDisplayLevel();
}
} // namespace

TEST (Meter, PeakMapsToDecibelsBetweenMinusSixtyAndZero)
{
    struct Case
    {
        float peak;
        float display;
    };
    // Expected values follow (dB + 60) / 60. For example, 0.5 is -6.02 dB, giving 53.98 / 60 =
    // 0.89966, and 0.1 is -20 dB, giving 2/3. NaN, negative and sub-0.001 peaks show 0, and
    // anything at or above 1, including infinity, shows 1.
    const Case cases[] {
        { 1.0f, 1.0f }, { 0.5f, 0.89966f }, { 0.1f, 2.0f / 3.0f }, { 0.8f, 0.96770f }, { 0.001f, 0.0f }, { 0.0005f, 0.0f },
        { 0.0f, 0.0f }, { -0.5f, 0.0f },    { notANumber, 0.0f },  { 2.0f, 1.0f },     { inf, 1.0f },    { -inf, 0.0f },
    };

    for (const auto& c : cases)
    {
        MeterLevels levels;
        MeterComponent meter (&levels, 1, "OUT");
        levels.peak = c.peak;
        meter.timerCallback();
        // A rise is instant: one tick shows the whole level.
        EXPECT_NEAR (meter.getDisplayLevel(), c.display, 1e-4f) << "peak " << c.peak;
    }
}

TEST (Meter, ModesReadTheirOwnField)
{
    MeterLevels levels;
    levels.level = 0.1f;
    levels.peak = 1.0f;
    levels.amount = 9.0f;

    MeterComponent levelMeter (&levels, 0, "IN");
    MeterComponent peakMeter (&levels, 1, "OUT");
    MeterComponent amountMeter (&levels, 2, "GR");
    // The level and peak fields share the decibel map, so 0.1 gives 2/3 and 1.0 gives 1. An amount
    // of 9 against 18 gives 0.5.
    EXPECT_NEAR (settle (levelMeter), 2.0f / 3.0f, 1e-4f);
    EXPECT_NEAR (settle (peakMeter), 1.0f, 1e-6f);
    EXPECT_NEAR (settle (amountMeter), 0.5f, 1e-6f);

    // amount is linear against 18 and clamps above it.
    const std::pair<float, float> amounts[] { { 27.0f, 1.0f }, { -3.0f, 0.0f }, { notANumber, 0.0f } };
    for (const auto& [amount, expected] : amounts)
    {
        // A fresh meter for each case, so every case starts from an empty display rather than from
        // the previous case's value.
        MeterComponent meter (&levels, 2, "GR");
        levels.amount = amount;
        EXPECT_NEAR (settle (meter), expected, 1e-6f) << "amount " << amount;
    }
}

TEST (Meter, FallsByAFifthOfTheDistancePerTick)
{
    MeterLevels levels;
    MeterComponent meter (&levels, 1, "OUT");
    levels.peak = 1.0f;
    meter.timerCallback();
    ASSERT_EQ (meter.getDisplayLevel(), 1.0f);

    levels.peak = 0.0f;
    float expected = 1.0f;
    // With a target of zero, each tick keeps 0.8 of the display, so after ten ticks it is 0.8^10,
    // about 0.107.
    for (int tick = 1; tick <= 10; ++tick)
    {
        meter.timerCallback();
        expected *= 0.8f;
        EXPECT_NEAR (meter.getDisplayLevel(), expected, 1e-5f) << "tick " << tick;
    }
    // The fall is geometric and does not snap to zero within ten ticks.
    EXPECT_GT (meter.getDisplayLevel(), 0.0f);

    // Falling towards a lower but non-zero level, then rising again at once.
    levels.peak = 0.5f;
    meter.timerCallback();
    // From about 0.107, a peak of 0.5 shows its full 0.89966 after one tick, because rises are not
    // smoothed.
    EXPECT_NEAR (meter.getDisplayLevel(), 0.89966f, 1e-4f);
}

// The editor's 52 x 44 meter: caption in the bottom 15 rows, trough 48 x 25 at (2, 2).
TEST (Meter, DrawsTroughBarAndCaption)
{
    const auto& t = qir::ui::mutableTheme();
    MeterLevels levels;

    struct Case
    {
        int mode;
        float value;
        juce::Colour bar;
        float display;
    };
    // The bar colour depends on mode and value: accent or teal at 0.5, hot at 0.8 and 1.0 in the
    // first two modes, and accentDeep for amount at any value.
    const Case cases[] {
        { 1, 0.5f, t.accent, 0.89966f }, { 1, 0.8f, t.hot, 0.9677f },     { 1, 1.0f, t.hot, 1.0f },         { 0, 0.5f, t.teal, 0.89966f },
        { 0, 1.0f, t.hot, 1.0f },        { 2, 9.0f, t.accentDeep, 0.5f }, { 2, 18.0f, t.accentDeep, 1.0f },
    };

    for (const auto& c : cases)
    {
        levels.level = c.mode == 0 ? c.value : 0.0f;
        levels.peak = c.mode == 1 ? c.value : 0.0f;
        levels.amount = c.mode == 2 ? c.value : 0.0f;
        MeterComponent meter (&levels, c.mode, "OUT");
        meter.setSize (52, 44);
        meter.timerCallback();
        const auto image = renderComponent (meter);

        // The bar's top edge sits at 27 - display * 25.
        const int topRow = static_cast<int> (std::ceil (27.0f - c.display * 25.0f));
        EXPECT_TRUE (colourNear (image.getPixelAt (26, 26), c.bar)) << c.mode << " " << c.value;
        // For a display of 1.0, topRow is 2, so the check is clamped to row 4 inside the trough.
        // For 0.5, topRow is ceil(14.5) = 15.
        EXPECT_TRUE (colourNear (image.getPixelAt (26, std::max (topRow, 4)), c.bar)) << c.mode << " " << c.value;
        if (topRow > 3)
        {
            // Two rows above the bar's top edge, the unfilled trough shows the track colour. This
            // is skipped when the bar reaches the trough's top.
            EXPECT_TRUE (colourNear (image.getPixelAt (26, topRow - 2), t.track)) << c.mode << " " << c.value;
        }
        EXPECT_EQ (image.getPixelAt (26, 28).getAlpha(), 0) << "gap between trough and caption";
    }

    // Silence: an empty trough, and the caption's text in the bottom strip only.
    levels.peak = 0.0f;
    MeterComponent meter (&levels, 1, "OUT");
    meter.setSize (52, 44);
    meter.timerCallback();
    const auto image = renderComponent (meter);
    EXPECT_TRUE (colourNear (image.getPixelAt (26, 26), t.track));
    EXPECT_TRUE (colourNear (image.getPixelAt (26, 3), t.track));
    EXPECT_EQ (image.getPixelAt (1, 10).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (50, 10).getAlpha(), 0);

    int captionPixels = 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 52; ++x)
            if (colourDistance (image.getPixelAt (x, y).withAlpha (1.0f), t.textMuted) < 24 && image.getPixelAt (x, y).getAlpha() > 0x80)
            {
                ++captionPixels;
                // Every caption-coloured, mostly opaque pixel lies in the bottom strip, rows 29 to
                // 43.
                EXPECT_GE (y, 29) << x;
            }
    EXPECT_GT (captionPixels, 5);
}

TEST (Meter, TinySizesDrawNoTrough)
{
    const auto& t = qir::ui::mutableTheme();
    MeterLevels levels;
    levels.peak = 1.0f;

    for (const auto& size : { juce::Point<int> (52, 19), juce::Point<int> (52, 15), juce::Point<int> (4, 44), juce::Point<int> (52, 8) })
    {
        MeterComponent meter (&levels, 1, "");
        meter.setSize (size.x, size.y);
        meter.timerCallback();
        const auto image = renderComponent (meter);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                // No pixel of any of these sizes may be drawn close to the track or hot colour, so
                // neither the trough nor a bar appears.
                EXPECT_FALSE (pixel.getAlpha() > 0x80 && (colourDistance (pixel, t.track) < 8 || colourDistance (pixel, t.hot) < 8))
                    << size.x << "x" << size.y << " at " << x << "," << y;
            }
    }
}
