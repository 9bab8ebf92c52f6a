#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qir::ui
{
// Every colour and size the editor draws with. Plain and copyable so a whole
// palette can be swapped or compared in one go.
struct Theme
{
    juce::Colour background;
    juce::Colour panel;
    juce::Colour knobBody;
    juce::Colour track;
    juce::Colour outline;
    juce::Colour accent;
    juce::Colour accentBright;
    juce::Colour accentDeep;
    juce::Colour brick;
    juce::Colour teal;
    juce::Colour tealBright;
    juce::Colour text;
    juce::Colour textDim;
    juce::Colour textMuted;
    juce::Colour hot;
    juce::Colour green;

    float cornerRadius;
    float knobArcWidth; // fraction of the knob radius
    float gap;
    float titleSize;
    float headingSize;
    float labelSize;
    float smallSize;
    float microSize;
};

Theme obsidianTheme();

// The process-wide theme, set to obsidian on first use. Paint code reads it
// afresh every time instead of keeping a copy.
Theme& mutableTheme();

juce::Font monoFont (float size, bool bold = true);
juce::Font sansFont (float size, bool bold = false);
} // namespace qir::ui
