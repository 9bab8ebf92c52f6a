#pragma once

#include "lib/ui/Knob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qir::ui
{
// A rotary knob with its value box below and a caption above, bound to one parameter.
class LabeledKnob : public juce::Component
{
public:
    LabeledKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& caption);
    ~LabeledKnob() override = default;

    void lookAndFeelChanged() override;
    void resized() override;

    Knob slider;
    juce::Label captionLabel;

private:
    // Declared after the slider so it lets go of it first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};

// Captions take their look from the theme, never from the installed look and feel.
void styleCaption (juce::Label& label);
} // namespace qir::ui
