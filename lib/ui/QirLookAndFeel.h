#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qir::ui
{
// Theme colours on the stock widgets, and rotary sliders drawn as arc knobs.
// Colours are copied from the theme once, at construction.
class QirLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QirLookAndFeel();
    ~QirLookAndFeel() override = default;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;
};
} // namespace qir::ui
