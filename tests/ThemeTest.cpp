#include "lib/ui/Theme.h"
#include "lib/ui/QirLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

using qir::ui::Theme;

namespace
{
// WCAG's contrast ratio of two opaque colours: 1 (none) to 21 (black on white).
double contrast (juce::Colour a, juce::Colour b)
{
    auto luminance = [] (juce::Colour c) {
        auto channel = [] (juce::uint8 v) {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    };
    const double la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}
} // namespace

// What is drawn on what stays readable: body text at WCAG's enhanced level,
// secondary text and values at its normal level, muted captions as large text.
TEST (Theme, ObsidianTextAndValuesStandOutFromWhatTheyAreDrawnOn)
{
    const Theme t = qir::ui::obsidianTheme();
    struct Pair
    {
        const char* what;
        juce::Colour ink, ground;
        double atLeast;
    };
    const Pair pairs[] {
        { "text on background", t.text, t.background, 7.0 },
        { "text on panel", t.text, t.panel, 7.0 },
        { "text on knob", t.text, t.knobBody, 7.0 },
        { "dim text on background", t.textDim, t.background, 4.5 },
        { "dim text on panel", t.textDim, t.panel, 4.5 },
        { "muted text on background", t.textMuted, t.background, 3.0 },
        { "muted text on panel", t.textMuted, t.panel, 3.0 },
        { "accent on background", t.accent, t.background, 4.5 },
        { "accent on knob", t.accent, t.knobBody, 4.5 },
        { "teal on background", t.teal, t.background, 4.5 },
        { "hot on background", t.hot, t.background, 4.5 },
        { "green on background", t.green, t.background, 4.5 },
        { "button text on accent", t.background, t.accent, 4.5 },
    };
    for (const auto& p : pairs)
        EXPECT_GE (contrast (p.ink, p.ground), p.atLeast) << p.what;

    // Every colour is opaque, and the surfaces step up from the background,
    // so a panel, a knob, its track and an outline each show on the one below.
    for (auto colour : { t.background, t.panel, t.knobBody, t.track, t.outline, t.accent, t.accentBright, t.accentDeep, t.brick, t.teal,
                         t.tealBright, t.text, t.textDim, t.textMuted, t.hot, t.green })
        EXPECT_TRUE (colour.isOpaque()) << colour.toDisplayString (true);
    const juce::Colour surfaces[] { t.background, t.panel, t.knobBody, t.track, t.outline };
    for (size_t i = 1; i < std::size (surfaces); ++i)
        EXPECT_GT (surfaces[i].getPerceivedBrightness(), surfaces[i - 1].getPerceivedBrightness()) << i;

    // Text sizes rank from title to the smallest print, all readable.
    EXPECT_GT (t.titleSize, t.headingSize);
    EXPECT_GT (t.headingSize, t.labelSize);
    EXPECT_GT (t.labelSize, t.smallSize);
    EXPECT_GT (t.smallSize, t.microSize);
    EXPECT_GE (t.microSize, 9.0f);
    EXPECT_GT (t.knobArcWidth, 0.0f);
    EXPECT_LT (t.knobArcWidth, 0.5f); // a ring, not a disc
    EXPECT_GT (t.cornerRadius, 0.0f);
    EXPECT_GT (t.gap, 0.0f);

    // Plain record: 16 colours then 8 floats, nothing hidden.
    EXPECT_EQ (sizeof (Theme), 16 * sizeof (juce::Colour) + 8 * sizeof (float));
    static_assert (std::is_trivially_copyable_v<Theme>);
    static_assert (std::is_trivially_destructible_v<Theme>);
}

TEST (Theme, OneSharedRecordStartingAsObsidian)
{
    // Whichever thread gets there first, everyone sees the same, complete record.
    Theme* seen[4] {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back ([&slot] { slot = &qir::ui::mutableTheme(); });
    for (auto& thread : threads)
        thread.join();

    for (auto* theme : seen)
        EXPECT_EQ (theme, &qir::ui::mutableTheme());

    const auto obsidian = qir::ui::obsidianTheme();
    EXPECT_EQ (std::memcmp (&qir::ui::mutableTheme(), &obsidian, sizeof (Theme)), 0);
}

TEST (Theme, FontsHaveTheAskedHeightAndWeight)
{
    const auto title = qir::ui::sansFont (22.0f, true);
    EXPECT_FLOAT_EQ (title.getHeight(), 22.0f);
    EXPECT_TRUE (title.isBold());
    EXPECT_EQ (title.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());

    const auto subtitle = qir::ui::sansFont (11.0f, false);
    EXPECT_FLOAT_EQ (subtitle.getHeight(), 11.0f);
    EXPECT_FALSE (subtitle.isBold());

    const auto caption = qir::ui::monoFont (12.0f, true);
    EXPECT_FLOAT_EQ (caption.getHeight(), 12.0f);
    EXPECT_TRUE (caption.isBold());
    EXPECT_EQ (caption.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());

    // Monospaced really is monospaced once the platform resolves it.
    juce::GlyphArrangement narrow, wide;
    narrow.addLineOfText (caption, "iiii", 0.0f, 0.0f);
    wide.addLineOfText (caption, "MMMM", 0.0f, 0.0f);
    EXPECT_NEAR (narrow.getBoundingBox (0, -1, false).getWidth(), wide.getBoundingBox (0, -1, false).getWidth(), 1.0f);
}

TEST (LookAndFeel, MapsThemeColoursOntoStockWidgets)
{
    const auto& t = qir::ui::mutableTheme();
    qir::ui::QirLookAndFeel lnf;

    const std::pair<int, juce::Colour> expected[] {
        { juce::ResizableWindow::backgroundColourId, t.background },
        { juce::Slider::textBoxTextColourId, t.text },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::Label::textColourId, t.text },
        { juce::ComboBox::backgroundColourId, t.background },
        { juce::ComboBox::textColourId, t.text },
        { juce::ComboBox::outlineColourId, t.outline },
        { juce::ComboBox::arrowColourId, t.accent },
        { juce::PopupMenu::backgroundColourId, t.panel },
        { juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x40e8b24cu) },
        { juce::TextButton::buttonColourId, t.panel },
        { juce::TextButton::buttonOnColourId, t.accent },
        { juce::TextButton::textColourOffId, t.textDim },
        { juce::TextButton::textColourOnId, t.background },
    };
    for (const auto& [id, colour] : expected)
        EXPECT_EQ (lnf.findColour (id).getARGB(), colour.getARGB()) << "colour id 0x" << std::hex << id;

    // Everything else keeps the stock dark scheme.
    juce::LookAndFeel_V4 stock;
    EXPECT_EQ (lnf.findColour (juce::Slider::thumbColourId), stock.findColour (juce::Slider::thumbColourId));
}
