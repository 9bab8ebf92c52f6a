#include "lib/ui/LabeledKnob.h"
#include "lib/ui/Theme.h"

namespace qir::ui
{
void styleCaption (juce::Label& label)
{
    const auto& t = mutableTheme();
    label.setFont (monoFont (t.labelSize));
    label.setColour (juce::Label::textColourId, t.textDim);
}

LabeledKnob::LabeledKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& caption)
    : slider (state.getParameter (parameterId))
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 16);
    addAndMakeVisible (slider);

    captionLabel.setText (caption, juce::dontSendNotification);
    captionLabel.setJustificationType (juce::Justification::centred);
    styleCaption (captionLabel);
    addAndMakeVisible (captionLabel);

    // Binds nothing when the ID is unknown; the knob then just moves freely.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId, slider);
}

// Installing or removing a look and feel must not restyle the caption.
void LabeledKnob::lookAndFeelChanged() { styleCaption (captionLabel); }

void LabeledKnob::resized()
{
    const int captionHeight = std::min (16, getHeight());
    captionLabel.setBounds (0, 0, getWidth(), captionHeight);
    slider.setBounds (0, captionHeight, getWidth(), getHeight() - captionHeight);
}
} // namespace qir::ui
