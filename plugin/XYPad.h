#pragma once

#include "lib/ui/FineDrag.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Sets two parameters from the pointer position and shows where they are.
// Works on normalised values, so any pair of ranged parameters will do.
// A press opens a gesture on both parameters and the release closes them, so a
// host records one touch (automation, undo) per stroke; Shift or Ctrl moves the
// point finely, a double-click returns both to their defaults.
class XYPad : public juce::Component
{
public:
    XYPad (juce::AudioProcessorValueTreeState& state, const juce::String& xId, const juce::String& yId);
    ~XYPad() override = default;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    // One parameter and its gesture; either may be missing, and the axis then does nothing.
    struct Axis
    {
        Axis (juce::RangedAudioParameter* parameter, XYPad& pad);

        void begin() const;
        void set (float normalised) const;
        void end() const;
        float shown() const;

        juce::RangedAudioParameter* parameter;
        std::unique_ptr<juce::ParameterAttachment> attachment;
    };

    void moveTo (juce::Point<float> position);

    Axis xAxis, yAxis;
    qir::ui::FineDragPointer pointer;
    bool stroking = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XYPad)
};
