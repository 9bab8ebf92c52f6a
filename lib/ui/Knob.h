#pragma once

#include "lib/ui/FineDrag.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qir::ui
{
// A rotary slider with the habits players bring from other synths: double-click
// returns it to the parameter's default, Shift or Ctrl turns it finely (drag and
// wheel), its value is typed after a double-click on the value text, and a
// right-click opens the host's own menu for the parameter where the host has one.
// The value changes themselves go through the slider's attachment, which wraps
// each in a gesture for the host.
class Knob : public juce::Slider
{
public:
    // The parameter the host's menu is asked about; null offers no menu.
    explicit Knob (juce::RangedAudioParameter* parameter);
    ~Knob() override = default;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void lookAndFeelChanged() override;

private:
    void showHostMenu (const juce::MouseEvent& e);

    juce::RangedAudioParameter* parameter;
    FineDragPointer pointer;
    bool pressIsForMenu = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace qir::ui
