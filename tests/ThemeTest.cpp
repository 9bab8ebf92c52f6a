#include "lib/ui/Theme.h"
#include "lib/ui/QirLookAndFeel.h"

#include <gtest/gtest.h>

#include <thread>

using qir::ui::Theme;

TEST (Theme, ObsidianHoldsEveryColourAndSize)
{
    const Theme t = qir::ui::obsidianTheme();

    const std::pair<juce::Colour, juce::uint32> colours[] {
        { t.background, 0xff0c0c0e }, { t.panel, 0xff141417 },     { t.knobBody, 0xff1a1a1e },
        { t.track, 0xff26262b },      { t.outline, 0xff34343b },   { t.accent, 0xffe8b24c },
        { t.accentBright, 0xfff3d38a }, { t.accentDeep, 0xffc9922f }, { t.brick, 0xff8a2f1c },
        { t.teal, 0xff37b9a8 },       { t.tealBright, 0xff7fe6d6 }, { t.text, 0xffeceae6 },
        { t.textDim, 0xffa6988a },    { t.textMuted, 0xff6f6357 },  { t.hot, 0xffff5c4d },
        { t.green, 0xff8fcb6e },
    };
    for (size_t i = 0; i < std::size (colours); ++i)
        EXPECT_EQ (colours[i].first.getARGB(), colours[i].second) << "colour field " << i + 1;

    EXPECT_EQ (t.cornerRadius, 12.0f);
    EXPECT_EQ (t.knobArcWidth, 0.16f);
    EXPECT_EQ (t.gap, 6.0f);
    EXPECT_EQ (t.titleSize, 22.0f);
    EXPECT_EQ (t.headingSize, 15.0f);
    EXPECT_EQ (t.labelSize, 12.0f);
    EXPECT_EQ (t.smallSize, 11.0f);
    EXPECT_EQ (t.microSize, 10.0f);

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

    const auto& t = qir::ui::mutableTheme();
    EXPECT_EQ (t.hot.getARGB(), 0xffff5c4du);
    EXPECT_EQ (t.microSize, 10.0f);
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
