/*
 * Tests the look-and-feel's rotary knob drawing by rendering it into a transparent image and
 * reading pixels back. drawKnob paints one knob with a fresh look-and-feel and returns the image
 * together with the slider's rotary start and end angles. pixelAlong turns an angle and a distance
 * from the centre into the pixel there, so each test can sample the pointer, arc, track and body
 * and compare them with theme colours.
 */
#include "UiHelpers.h"
#include "lib/ui/QirLookAndFeel.h"
#include "lib/ui/Theme.h"

#include <cmath>

using namespace testing_support;

namespace
{
// Carries the angles the knob was drawn with, so probes aim exactly where the value 0 or 1 put the
// pointer.
struct KnobCanvas
{
    juce::Image image;
    float start, end;
};

KnobCanvas drawKnob (float sliderPos, int width = 100, int height = 100, juce::Slider* sliderToUse = nullptr)
{
    qir::ui::QirLookAndFeel lnf;
    juce::Slider defaultSlider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    // A caller's slider supplies both the rotary angles and the slider handed to the drawing, so
    // its colours and enabled state reach the look-and-feel.
    auto& slider = sliderToUse != nullptr ? *sliderToUse : defaultSlider;
    const auto rotary = slider.getRotaryParameters();

    // Cleared to transparent, so any pixel the drawing leaves alone reads alpha 0.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    lnf.drawRotarySlider (g, 0, 0, width, height, sliderPos, rotary.startAngleRadians, rotary.endAngleRadians, slider);
    return { image, rotary.startAngleRadians, rotary.endAngleRadians };
}

// The pixel at `distance` from the centre in the direction of `angle` (clockwise from twelve o'clock).
juce::Colour pixelAlong (const juce::Image& image, juce::Point<float> centre, float angle, float distance)
{
    // Screen y grows downward, hence -cos: angle 0 points up and pi/2 points right, e.g. pi/2 at
    // 20 px from (50, 50) lands on (70, 50).
    const auto p = centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * distance;
    return image.getPixelAt (static_cast<int> (std::floor (p.x)), static_cast<int> (std::floor (p.y)));
}
} // namespace

// 100 x 100: radius 44, arc thickness 7.04, arc radius ~40.5, body radius ~32.0,
// pointer from ~12.7 to ~28.2 px off the centre.
TEST (KnobDrawing, PointerArcAndTrackFollowTheValue)
{
    const auto& t = qir::ui::mutableTheme();
    const juce::Point<float> centre (50.0f, 50.0f);

    const auto atStart = drawKnob (0.0f);
    const auto atEnd = drawKnob (1.0f);

    // The pointer sits on the value's angle and nowhere else.
    EXPECT_TRUE (colourNear (pixelAlong (atStart.image, centre, atStart.start, 20.0f), t.accentBright));
    EXPECT_TRUE (colourNear (pixelAlong (atStart.image, centre, atStart.end, 20.0f), t.knobBody.brighter (0.1f)));
    EXPECT_TRUE (colourNear (pixelAlong (atEnd.image, centre, atEnd.end, 20.0f), t.accentBright));
    EXPECT_TRUE (colourNear (pixelAlong (atEnd.image, centre, atEnd.start, 20.0f), t.knobBody.brighter (0.1f)));

    // Top of the dial: bare track at 0, value arc with its translucent glow fringe at 1.
    const float top = juce::MathConstants<float>::twoPi;
    EXPECT_TRUE (colourNear (pixelAlong (atStart.image, centre, top, 40.5f), t.track));
    // 46 px lies past the 44 px radius: empty at value 0, only the glow fringe at value 1.
    EXPECT_EQ (pixelAlong (atStart.image, centre, top, 46.0f).getAlpha(), 0);
    EXPECT_TRUE (colourNear (pixelAlong (atEnd.image, centre, top, 40.5f), t.accent));
    const auto glow = pixelAlong (atEnd.image, centre, top, 46.0f);
    EXPECT_NEAR (glow.getAlpha(), 0x40, 3);
    EXPECT_TRUE (colourNear (glow.withAlpha (1.0f), t.accent, 8));

    // Body is knobBody brightened by 0.1: 0x1a1a1e becomes 0x2e2e32; nothing outside the dial.
    EXPECT_EQ (t.knobBody.brighter (0.1f).getARGB(), 0xff2e2e32u);
    // 15 px right of the centre: inside the ~32 px body and away from the pointer at the start
    // angle.
    EXPECT_TRUE (colourNear (atStart.image.getPixelAt (65, 50), juce::Colour (0xff2e2e32u)));
    EXPECT_EQ (atEnd.image.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_EQ (atEnd.image.getPixelAt (97, 97).getAlpha(), 0);
}

TEST (KnobDrawing, NonSquareAreaGivesACentredCircleOnTheShortSide)
{
    const auto& t = qir::ui::mutableTheme();
    const auto wide = drawKnob (0.0f, 200, 100);
    // On 200 x 100 the circle takes the 100 px side, so it keeps radius 44 around (100, 50).
    const juce::Point<float> centre (100.0f, 50.0f);

    EXPECT_TRUE (colourNear (pixelAlong (wide.image, centre, wide.start, 20.0f), t.accentBright));
    EXPECT_TRUE (colourNear (pixelAlong (wide.image, centre, 0.0f, 40.5f), t.track));
    // Left and right of the 44 px radius stays empty.
    EXPECT_EQ (wide.image.getPixelAt (100 - 50, 50).getAlpha(), 0);
    EXPECT_EQ (wide.image.getPixelAt (100 + 50, 50).getAlpha(), 0);
}

TEST (KnobDrawing, IgnoresTheSlidersOwnColoursAndEnabledState)
{
    // The reference: the default slider at the same value.
    const auto plain = drawKnob (0.37f);

    juce::Slider styled (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    styled.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    styled.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::blue);
    styled.setColour (juce::Slider::thumbColourId, juce::Colours::green);
    styled.setEnabled (false);
    const auto other = drawKnob (0.37f, 100, 100, &styled);

    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ (plain.image.getPixelAt (x, y), other.image.getPixelAt (x, y)) << x << "," << y;
}

TEST (KnobDrawing, TinyAreaCollapsesToTheCentre)
{
    for (int size : { 12, 8, 0 })
    {
        // Size 0 is clamped to a 1 x 1 image; the centre is still taken as size / 2, e.g. 6, 4 and
        // 0.
        const auto tiny = drawKnob (0.5f, std::max (size, 1), std::max (size, 1));
        for (int y = 0; y < tiny.image.getHeight(); ++y)
            for (int x = 0; x < tiny.image.getWidth(); ++x)
            {
                // Only a 5 x 5 square around the centre may hold paint.
                if (std::abs (x - size / 2) > 2 || std::abs (y - size / 2) > 2)
                {
                    EXPECT_EQ (tiny.image.getPixelAt (x, y).getAlpha(), 0) << size << ": " << x << "," << y;
                }
            }
    }
}
