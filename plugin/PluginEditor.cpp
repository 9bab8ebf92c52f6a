/*
 * Builds the plug-in's window: a painted header, a preset bar with a level meter and two notice
 * labels that share one spot, an XY pad, a wrapping grid of one control per cell, and an on-screen
 * keyboard. Each cell becomes a LabeledCombo or a LabeledKnob according to its isChoice flag. A 66
 * ms timer keeps the preset bar's name current, counts down the preset message, decides whether
 * the newer-version notice shows, and repaints. The notice shows only while the preset message is
 * hidden.
 */
#include "plugin/PluginEditor.h"
#include "lib/ui/Theme.h"

#include <cmath>

//==============================================================================
LabeledCombo::LabeledCombo (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& caption)
{
    captionLabel.setText (caption, juce::dontSendNotification);
    captionLabel.setJustificationType (juce::Justification::centred);
    qir::ui::styleCaption (captionLabel);
    addAndMakeVisible (captionLabel);
    addAndMakeVisible (combo);

    // Items are added before the attachment exists, so it can select the one matching the
    // parameter's value; ids start at 1 because a combo box keeps 0 for no selection. A parameter
    // that is not a choice leaves the box empty.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (parameterId)))
        combo.addItemList (choice->choices, 1);

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, parameterId, combo);
}

void LabeledCombo::resized()
{
    const int captionHeight = std::min (16, getHeight());
    captionLabel.setBounds (0, 0, getWidth(), captionHeight);
    // The combo sits 18 px below the caption and ends 8 px above the bottom; the max calls keep a
    // small component from getting negative sizes. Example: an 86 x 90 cell gives a 16 px caption
    // and a combo at y 34, 82 wide and 48 high.
    combo.setBounds (2, captionHeight + 18, std::max (0, getWidth() - 4), std::max (0, getHeight() - captionHeight - 26));
}

//==============================================================================
VectorEditor::VectorEditor (VectorProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p), presetBar (p), meter (&p.meterLevels, 1, "OUT"),
      keyboard (p.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    // Before any child exists, so every child inherits it.
    setLookAndFeel (&lnf);

    // Ids must match the parameter ids in Params; every cell here is a knob.
    cells = {
        { "x", "X", false },           { "y", "Y", false },         { "orbit", "ORBIT", false },   { "rate", "RATE", false },
        { "cutoff", "CUTOFF", false }, { "attack", "ATK", false },  { "decay", "DEC", false },     { "sustain", "SUS", false },
        { "release", "REL", false },   { "drive", "DRIVE", false }, { "volume", "VOLUME", false },
    };

    for (const auto& cell : cells)
    {
        std::unique_ptr<juce::Component> control;
        if (cell.isChoice)
            control = std::make_unique<LabeledCombo> (p.apvts, cell.paramId, cell.caption);
        else
            control = std::make_unique<qir::ui::LabeledKnob> (p.apvts, cell.paramId, cell.caption);
        addAndMakeVisible (*control);
        controls.push_back (std::move (control));
    }

    // Drives the same x and y parameters as the X and Y knobs, through separate attachments.
    xyPad = std::make_unique<XYPad> (p.apvts, "x", "y");
    addAndMakeVisible (*xyPad);

    addAndMakeVisible (presetBar);
    presetBar.onMessage = [this] (const juce::String& text, bool isError) { showPresetMessage (text, isError); };

    addAndMakeVisible (meter);

    stateNotice.setText ("Saved by a newer version: only the settings this one knows were loaded", juce::dontSendNotification);
    stateNotice.setJustificationType (juce::Justification::centredRight);
    stateNotice.setFont (qir::ui::sansFont (qir::ui::mutableTheme().microSize + 1.0f, false));
    stateNotice.setColour (juce::Label::textColourId, qir::ui::mutableTheme().hot);
    stateNotice.setMinimumHorizontalScale (1.0f);
    addChildComponent (stateNotice);
    // Decided at once, so a state restored before the editor opened shows its notice without
    // waiting a tick.
    showStateNotice();

    presetMessage.setJustificationType (juce::Justification::centredRight);
    presetMessage.setFont (qir::ui::sansFont (qir::ui::mutableTheme().microSize + 1.0f, false));
    presetMessage.setMinimumHorizontalScale (1.0f);
    addChildComponent (presetMessage);

    keyboard.setKeyWidth (20.0f);
    keyboard.setLowestVisibleKey (36);
    addAndMakeVisible (keyboard);

    // The knobs' value boxes and the preset box's text were built before they
    // joined the editor, from the default look and feel; rebuild them from lnf.
    sendLookAndFeelChange();

    startTimer (66);
    setSize (860, 430);
}

VectorEditor::~VectorEditor()
{
    // Stopped first so no tick reaches members while they are being destroyed.
    stopTimer();
    // Nothing may still point at lnf when the members go.
    setLookAndFeel (nullptr);
}

void VectorEditor::paint (juce::Graphics& g)
{
    const auto& t = qir::ui::mutableTheme();
    const auto w = static_cast<float> (getWidth());

    g.fillAll (t.background);

    // Radial gradient: faint teal centred at 110 px down, fading to transparent by 380 px.
    g.setGradientFill (juce::ColourGradient (t.teal.withAlpha (static_cast<juce::uint8> (0x1a)), w * 0.5f, 110.0f,
                                             t.background.withAlpha (static_cast<juce::uint8> (0)), w * 0.5f, 380.0f, true));
    g.fillRect (getLocalBounds());

    g.setColour (t.accent);
    g.setFont (qir::ui::monoFont (t.microSize + 1.0f));
    g.drawText ("QIR", 20, 16, 60, 14, juce::Justification::left, true);

    g.setColour (t.text);
    g.setFont (qir::ui::sansFont (t.titleSize, true));
    g.drawText ("RORORA", 20, 28, 380, 30, juce::Justification::left, true);

    g.setColour (t.textMuted);
    g.setFont (qir::ui::sansFont (t.microSize + 1.0f, false));
    g.drawText ("Vector synthesis (XY orbit)", 20, 58, 380, 16, juce::Justification::left, true);
}

void VectorEditor::resized()
{
    auto area = getLocalBounds().reduced (18);

    auto header = area.removeFromTop (56);
    header.removeFromLeft (250); // the painted texts live here
    // The preset box with its step buttons and menu; the notices share what is left.
    presetBar.setBounds (header.removeFromRight (280).reduced (4, 14));
    meter.setBounds (header.removeFromRight (60).reduced (4, 6));
    stateNotice.setBounds (header.reduced (4, 0));
    presetMessage.setBounds (stateNotice.getBounds());

    keyboard.setBounds (area.removeFromBottom (74).reduced (0, 6));
    area.removeFromTop (6);

    // The pad takes at most 240 px, less when the area is shorter, keeping it roughly square.
    xyPad->setBounds (area.removeFromLeft (std::min (240, area.getHeight())).reduced (4, 4));
    area.removeFromLeft (10);

    // Fixed cells; they wrap rather than stretch.
    constexpr int cellWidth = 86;
    constexpr int cellHeight = 90;
    // Example at 860 x 430: the area after the margins, header, keyboard, pad and gap is 574 px
    // wide, so 6 columns and the 11 controls fill two rows of 90 px.
    const int columns = std::max (1, area.getWidth() / cellWidth);
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const int index = static_cast<int> (i);
        controls[i]->setBounds (area.getX() + (index % columns) * cellWidth, area.getY() + (index / columns) * cellHeight, cellWidth,
                                cellHeight);
    }
}

void VectorEditor::timerCallback()
{
    // The host, automation or a restored project may change the program or
    // its values while the editor is open.
    showProgram();
    // Counts down only while ticks remain; the message hides on the tick that reaches zero, and
    // the notice call below may then bring the state notice back.
    if (presetMessageTicks > 0 && --presetMessageTicks == 0)
        presetMessage.setVisible (false);
    showStateNotice();
    repaint();
}

void VectorEditor::showStateNotice()
{
    // The preset message has the place while it shows; the notice comes back after.
    if (const bool show = processorRef.restoredFromNewerVersion() && ! presetMessage.isVisible(); stateNotice.isVisible() != show)
        stateNotice.setVisible (show);
}

void VectorEditor::showPresetMessage (const juce::String& text, bool isError)
{
    const auto& t = qir::ui::mutableTheme();
    presetMessage.setText (text, juce::dontSendNotification);
    presetMessage.setColour (juce::Label::textColourId, isError ? t.hot : t.textDim);
    presetMessage.setVisible (text.isNotEmpty());
    // Long enough to read a sentence or two; an error a while longer.
    presetMessageTicks = (isError ? 12000 : 6000) / juce::jmax (1, getTimerInterval());
    showStateNotice();
}

// Called on every tick, so names changed by the host or automation appear within one interval.
void VectorEditor::showProgram() { presetBar.showCurrent(); }
