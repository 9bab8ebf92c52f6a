/*
 * Builds the obsidian palette and sizes, keeps the one process-wide Theme that callers share
 * through a reference, and makes fonts through the compat helpers.
 */
#include "lib/ui/Theme.h"
#include "lib/JuceCompat.h"

namespace qir::ui
{
Theme obsidianTheme()
{
    // Value-initialised, so no field is left indeterminate.
    Theme t {};
    t.background = juce::Colour (0xff0c0c0e);
    t.panel = juce::Colour (0xff141417);
    t.knobBody = juce::Colour (0xff1a1a1e);
    t.track = juce::Colour (0xff26262b);
    t.outline = juce::Colour (0xff34343b);
    t.accent = juce::Colour (0xffe8b24c);
    t.accentBright = juce::Colour (0xfff3d38a);
    t.accentDeep = juce::Colour (0xffc9922f);
    t.brick = juce::Colour (0xff8a2f1c);
    t.teal = juce::Colour (0xff37b9a8);
    t.tealBright = juce::Colour (0xff7fe6d6);
    t.text = juce::Colour (0xffeceae6);
    t.textDim = juce::Colour (0xffa6988a);
    t.textMuted = juce::Colour (0xff6f6357);
    t.hot = juce::Colour (0xffff5c4d);
    t.green = juce::Colour (0xff8fcb6e);

    t.cornerRadius = 12.0f;
    t.knobArcWidth = 0.16f;
    t.gap = 6.0f;
    t.titleSize = 22.0f;
    t.headingSize = 15.0f;
    t.labelSize = 12.0f;
    t.smallSize = 11.0f;
    t.microSize = 10.0f;
    return t;
}

Theme& mutableTheme()
{
    // A function-local static, built on first call; every caller gets this one object, so a write
    // through the reference is seen by all later painting.
    static Theme theme = obsidianTheme();
    return theme;
}

// All monospaced text in our UIs is bold; a plain request still gets a plain face.
juce::Font monoFont (float size, bool bold)
{
    return compat::namedFont (juce::Font::getDefaultMonospacedFontName(), size, bold ? "Bold" : "Regular");
}

// Plain unless bold is asked for.
juce::Font sansFont (float size, bool bold) { return compat::defaultFont (size, bold ? juce::Font::bold : juce::Font::plain); }
} // namespace qir::ui
