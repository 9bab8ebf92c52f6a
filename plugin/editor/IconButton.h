#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A small square button drawn in the theme, beside the preset box: a step
// back, a step on, or the preset menu.
class IconButton : public juce::Button
{
public:
    enum class Icon { previous, next, menu };

    IconButton (const juce::String& name, Icon iconToDraw);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    Icon icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
