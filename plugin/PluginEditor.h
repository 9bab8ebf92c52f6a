#pragma once

#include "plugin/PluginProcessor.h"
#include "plugin/XYPad.h"
#include "plugin/editor/PresetBar.h"
#include "lib/ui/LabeledKnob.h"
#include "lib/ui/MeterComponent.h"
#include "lib/ui/QirLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

// A choice box with a caption above it, bound to one parameter.
class LabeledCombo : public juce::Component
{
public:
    LabeledCombo (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& caption);
    ~LabeledCombo() override = default;

    void resized() override;

    juce::Label captionLabel;
    juce::ComboBox combo;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledCombo)
};

class VectorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    struct Cell
    {
        juce::String paramId;
        juce::String caption;
        bool isChoice;
    };

    explicit VectorEditor (VectorProcessor& p);
    ~VectorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Declaration order is construction order; destruction runs the other way.
    std::vector<Cell> cells;
    std::vector<std::unique_ptr<juce::Component>> controls;
    VectorProcessor& processorRef;
    qir::ui::QirLookAndFeel lnf;
    std::unique_ptr<XYPad> xyPad;
    // The preset box, with a step back and on and the preset menu beside it.
    PresetBar presetBar;
    // Shown while the values came from a later release's state.
    juce::Label stateNotice;
    // What the preset menu did, or why not; in the notice's place for a while.
    juce::Label presetMessage;
    qir::ui::MeterComponent meter;
    juce::MidiKeyboardComponent keyboard;

private:
    // The current program's or user preset's name, marked when its values have been changed since.
    void showProgram();
    void showStateNotice();
    void showPresetMessage (const juce::String& text, bool isError);

    // Timer ticks the preset message stays for.
    int presetMessageTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VectorEditor)
};
