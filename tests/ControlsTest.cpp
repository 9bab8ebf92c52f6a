/*
 * Tests for the editor's building blocks (the captioned knob, the captioned choice box and the
 * two-axis pad). Each control is attached to a processor's parameter state, and the tests check
 * that changes travel both ways between control and parameter. They also check the layout at
 * normal, cramped and zero sizes, that caption styling follows the shared theme record, and that
 * pointer input and painting work, down to single pixels. A missing or mismatched parameter ID
 * must still leave a working, paintable control.
 */
#include "TestHelpers.h"
#include "UiHelpers.h"
#include "plugin/PluginEditor.h"
#include "lib/ui/Theme.h"

#include <cmath>

using namespace testing_support;

namespace
{
// A bare processor carrying one choice and one float parameter, for the combo.
struct ChoiceHost final : juce::AudioProcessor
{
    // Wave has three choices starting at index 0; level runs from 0 to 1 with a default of 0.5,
    // and no undo manager is attached.
    ChoiceHost()
        : state (*this, nullptr, "T",
                 { std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "wave", 1 }, "Wave",
                                                                 juce::StringArray { "Saw", "Pulse", "Sine" }, 0),
                   std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "level", 1 }, "Level", 0.0f, 1.0f, 0.5f) })
    {
    }
    // The remaining overrides are stubs: only `state` is used by the combo tests.
    const juce::String getName() const override { return "ChoiceHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

// A slider's text box is a Label child, so the first Label found is the value box; null when the
// slider has none.
juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// Every caption must use the theme's dim text colour and label size, in bold, default monospaced
// and centred.
void expectThemedCaption (const juce::Label& caption)
{
    const auto& t = qir::ui::mutableTheme();
    EXPECT_EQ (caption.findColour (juce::Label::textColourId).getARGB(), t.textDim.getARGB());
    EXPECT_FLOAT_EQ (caption.getFont().getHeight(), t.labelSize);
    EXPECT_TRUE (caption.getFont().isBold());
    EXPECT_EQ (caption.getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_EQ (caption.getJustificationType(), juce::Justification (juce::Justification::centred));
}
} // namespace

TEST (LabeledKnob, LaysOutCaptionOverKnobAndFollowsItsParameter)
{
    VectorProcessor processor;
    qir::ui::LabeledKnob knob (processor.apvts, "cutoff", "CUTOFF");

    EXPECT_EQ (knob.captionLabel.getText(), "CUTOFF");
    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    // The box must be editable, since typed text is the path checked below.
    EXPECT_FALSE (knob.slider.isTextBoxEditable() == false);
    EXPECT_EQ (knob.slider.getTextBoxWidth(), 72);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 16);
    expectThemedCaption (knob.captionLabel);

    struct Case
    {
        int w, h;
        juce::Rectangle<int> caption, slider;
    };
    // Caption takes the top 16 px, or the whole height if shorter, and the slider takes what is
    // left: at 40x10 the caption is 10 high and the slider 0; at 30x0 both are empty.
    const Case cases[] { { 86, 90, { 0, 0, 86, 16 }, { 0, 16, 86, 74 } },
                         { 40, 10, { 0, 0, 40, 10 }, { 0, 10, 40, 0 } },
                         { 30, 0, { 0, 0, 30, 0 }, { 0, 0, 30, 0 } } };
    for (const auto& c : cases)
    {
        knob.setSize (c.w, c.h);
        EXPECT_EQ (knob.captionLabel.getBounds(), c.caption) << c.w << "x" << c.h;
        EXPECT_EQ (knob.slider.getBounds(), c.slider) << c.w << "x" << c.h;
    }

    // The value box shows the parameter's own text, and typed text goes through the parameter.
    knob.setSize (86, 90);
    auto* box = valueBoxOf (knob.slider);
    ASSERT_NE (box, nullptr);
    // The box shows cutoff's value through the parameter's own text formatting rather than the
    // slider's.
    EXPECT_EQ (box->getText(), "8.00 kHz");
    // Synchronous notification pushes the typed 440 into the parameter before the check, which
    // then reads back formatted as "440 Hz".
    box->setText ("440", juce::sendNotificationSync);
    EXPECT_NEAR (livePlain (processor, "cutoff"), 440.0f, 0.01f);
    EXPECT_EQ (box->getText(), "440 Hz");

    // And host-side changes reach the knob.
    setPlain (processor, "cutoff", 1500.0f);
    EXPECT_NEAR (knob.slider.getValue(), 1500.0, 0.01);
    // 1500 Hz formats as "1.50 kHz", showing the box refreshes from the parameter too.
    EXPECT_EQ (box->getText(), "1.50 kHz");
}

TEST (LabeledKnob, CaptionStylingComesFromTheThemeThroughLookAndFeelChanges)
{
    VectorProcessor processor;
    juce::Component parent;
    auto knob = std::make_unique<qir::ui::LabeledKnob> (processor.apvts, "x", "X");
    parent.addAndMakeVisible (*knob);

    qir::ui::QirLookAndFeel lnf; // its label colour is `text`, not `textDim`
    parent.setLookAndFeel (&lnf);
    // The caption keeps the theme's textDim even under a look-and-feel whose label colour differs,
    // and again once it is removed.
    expectThemedCaption (knob->captionLabel);
    parent.setLookAndFeel (nullptr);
    expectThemedCaption (knob->captionLabel);

    // A look-and-feel change re-reads the theme record.
    auto& theme = qir::ui::mutableTheme();
    // A copy of the shared theme is restored before any expectation, so a failure here cannot
    // leave altered colours for later tests.
    const auto saved = theme;
    theme.textDim = juce::Colour (0xff123456);
    theme.labelSize = 17.0f;
    // Setting the look-and-feel again triggers the change notification that makes the caption
    // re-read the edited theme.
    parent.setLookAndFeel (&lnf);
    const auto colour = knob->captionLabel.findColour (juce::Label::textColourId);
    const auto height = knob->captionLabel.getFont().getHeight();
    theme = saved;
    parent.setLookAndFeel (nullptr);
    EXPECT_EQ (colour.getARGB(), 0xff123456u);
    EXPECT_FLOAT_EQ (height, 17.0f);
}

// With no matching parameter the slider is unattached: it takes 0.9 freely and the processor's x
// stays where it was.
TEST (LabeledKnob, UnknownParameterStillGivesAFreeKnob)
{
    VectorProcessor processor;
    const float before = livePlain (processor, "x");
    qir::ui::LabeledKnob knob (processor.apvts, "nope", "NOPE");
    knob.setSize (86, 90);
    knob.slider.setValue (0.9, juce::sendNotificationSync);
    EXPECT_EQ (knob.slider.getValue(), 0.9);
    EXPECT_EQ (livePlain (processor, "x"), before);
    EXPECT_EQ (knob.captionLabel.getText(), "NOPE");
}

TEST (LabeledCombo, ListsChoicesAndLaysOutUnderItsCaption)
{
    ChoiceHost host;
    LabeledCombo combo (host.state, "wave", "WAVE");
    expectThemedCaption (combo.captionLabel);

    ASSERT_EQ (combo.combo.getNumItems(), 3);
    const char* names[] { "Saw", "Pulse", "Sine" };
    for (int i = 0; i < 3; ++i)
    {
        // Item IDs are the choice index plus one, so index 0 shows as ID 1 and selecting ID 3 sets
        // index 2.
        EXPECT_EQ (combo.combo.getItemId (i), i + 1);
        EXPECT_EQ (combo.combo.getItemText (i), names[i]);
    }
    EXPECT_EQ (combo.combo.getSelectedId(), 1);
    combo.combo.setSelectedId (3, juce::sendNotificationSync);
    auto* wave = dynamic_cast<juce::AudioParameterChoice*> (host.state.getParameter ("wave"));
    ASSERT_NE (wave, nullptr);
    EXPECT_EQ (wave->getIndex(), 2);
    *wave = 1;
    // Assigning index 1 to the parameter moves the box to ID 2 without any UI action.
    EXPECT_EQ (combo.combo.getSelectedId(), 2);

    struct Case
    {
        int w, h;
        juce::Rectangle<int> caption, box;
    };
    // The expected boxes fit x 2, y caption height + 18, width w - 4, height h - y - 8, each
    // clamped at 0: at 86x90 that gives (2, 34, 82, 48); at 3x10 the caption is 10 high, so y is
    // 28 and both sizes are 0.
    const Case cases[] { { 86, 90, { 0, 0, 86, 16 }, { 2, 34, 82, 48 } },
                         { 86, 30, { 0, 0, 86, 16 }, { 2, 34, 82, 0 } },
                         { 3, 10, { 0, 0, 3, 10 }, { 2, 28, 0, 0 } } };
    for (const auto& c : cases)
    {
        combo.setSize (c.w, c.h);
        EXPECT_EQ (combo.captionLabel.getBounds(), c.caption) << c.w << "x" << c.h;
        EXPECT_EQ (combo.combo.getBounds(), c.box) << c.w << "x" << c.h;
    }

    // A float parameter or an unknown ID gives an empty box.
    EXPECT_EQ (LabeledCombo (host.state, "level", "LEVEL").combo.getNumItems(), 0);
    EXPECT_EQ (LabeledCombo (host.state, "nope", "NOPE").combo.getNumItems(), 0);
}

//==============================================================================
namespace
{
// Each test gets a fresh processor and a pad bound to its x and y parameters.
struct PadFixture : ::testing::Test
{
    VectorProcessor processor;
    XYPad pad { processor.apvts, "x", "y" };

    float x() { return livePlain (processor, "x"); }
    float y() { return livePlain (processor, "y"); }
};
} // namespace

// At 232x250 the pointer area is inset 12 px on each side, giving spans of 208 and 226, with y
// inverted: (64, 69) maps to x = 52/208 = 0.25 and y = 1 - 57/226. Points inside the inset clamp
// to 0 or 1.
TEST_F (PadFixture, PointerSetsXAndYWithTheTopAsHighY)
{
    pad.setSize (232, 250);
    struct Case
    {
        int ex, ey;
        float x, y;
    };
    const Case cases[] {
        { 12, 12, 0.0f, 1.0f }, { 220, 238, 1.0f, 0.0f }, { 116, 125, 0.5f, 0.5f },
        { 3, 245, 0.0f, 0.0f }, { 229, 2, 1.0f, 1.0f },   { 64, 69, 0.25f, 1.0f - 57.0f / 226.0f },
    };
    for (const auto& c : cases)
    {
        pad.mouseDown (mouseAt (pad, c.ex, c.ey));
        EXPECT_NEAR (x(), c.x, 1e-4f) << c.ex << "," << c.ey;
        EXPECT_NEAR (y(), c.y, 1e-4f) << c.ex << "," << c.ey;
    }

    // Dragging far outside holds the edge values; coming back picks up again.
    pad.mouseDown (mouseAt (pad, 116, 125));
    pad.mouseDrag (mouseAt (pad, -300, 900, true));
    EXPECT_EQ (x(), 0.0f);
    EXPECT_EQ (y(), 0.0f);
    pad.mouseDrag (mouseAt (pad, 900, -300, true));
    EXPECT_EQ (x(), 1.0f);
    EXPECT_EQ (y(), 1.0f);
    pad.mouseDrag (mouseAt (pad, 116, 125, true));
    EXPECT_NEAR (x(), 0.5f, 1e-4f);
}

// Too small to map a pointer: the pad leaves that axis alone instead of dividing by zero.
TEST_F (PadFixture, CollapsedAxisIgnoresThePointer)
{
    setPlain (processor, "x", 0.3f);
    setPlain (processor, "y", 0.7f);

    struct Case
    {
        int w, h;
        bool xMoves, yMoves;
    };
    // With the 12 px inset on each side, a side of 24 or less leaves no span and that axis must
    // not move; 25 leaves a span of 1, so both axes move.
    const Case cases[] {
        { 24, 24, false, false }, { 12, 100, false, true }, { 100, 24, true, false }, { 0, 0, false, false }, { 25, 25, true, true }
    };
    for (const auto& c : cases)
    {
        // Values are reset per case so a move made in one size cannot hide a missing move in the
        // next.
        setPlain (processor, "x", 0.3f);
        setPlain (processor, "y", 0.7f);
        pad.setSize (c.w, c.h);
        // Pressing at the right edge and dragging to the middle would change any axis that has a
        // span.
        pad.mouseDown (mouseAt (pad, c.w, 0));
        pad.mouseDrag (mouseAt (pad, c.w / 2, c.h / 2, true));
        EXPECT_FALSE (std::isnan (x()) || std::isnan (y()));
        EXPECT_EQ (x() != 0.3f, c.xMoves) << c.w << "x" << c.h << " x=" << x();
        EXPECT_EQ (y() != 0.7f, c.yMoves) << c.w << "x" << c.h << " y=" << y();
        renderComponent (pad); // and paints without trouble
    }
}

TEST_F (PadFixture, MissingParameterLeavesTheOtherAxisWorking)
{
    const auto& t = qir::ui::mutableTheme();
    XYPad halfPad (processor.apvts, "nope", "y");
    halfPad.setSize (232, 250);
    const float before = x();
    // (12, 238) is the bottom-left of the active area, so y goes to 0 while x, having no
    // parameter, is not written.
    halfPad.mouseDown (mouseAt (halfPad, 12, 238));
    EXPECT_EQ (x(), before);
    EXPECT_EQ (y(), 0.0f);

    // The missing axis shows its middle: dot at (116, 238).
    const auto image = renderComponent (halfPad);
    // Row 237 lies inside the 14 px dot just above its centre.
    EXPECT_TRUE (colourNear (image.getPixelAt (116, 237), t.tealBright));

    // Neither ID exists, so pressing and painting must both still work.
    XYPad emptyPad (processor.apvts, "a", "b");
    emptyPad.setSize (100, 100);
    emptyPad.mouseDown (mouseAt (emptyPad, 5, 5));
    renderComponent (emptyPad);
}

TEST_F (PadFixture, DrawsFaceCrossDotAndRing)
{
    const auto& t = qir::ui::mutableTheme();
    // Odd sizes put the 1 px cross lines on whole pixel columns and rows (116, 125).
    pad.setSize (233, 251);

    setPlain (processor, "x", 0.0f);
    setPlain (processor, "y", 0.0f);
    auto image = renderComponent (pad);
    // Dot centred at (12, 239), 14 across; ring of 22 across, 1.5 thick, around it.
    EXPECT_TRUE (colourNear (image.getPixelAt (12, 239), t.tealBright));
    EXPECT_TRUE (colourNear (image.getPixelAt (17, 239), t.tealBright));
    EXPECT_TRUE (colourNear (image.getPixelAt (20, 239), t.panel));
    // The ring is teal at alpha 0x4c over the panel; its 11 px radius lands between columns 21 and
    // 24, so the closest of those is checked with a tolerance for antialiasing.
    const auto ring = t.panel.overlaidWith (t.teal.withAlpha (static_cast<juce::uint8> (0x4c)));
    int bestRing = 255;
    for (int px = 21; px <= 24; ++px)
        bestRing = std::min (bestRing, colourDistance (image.getPixelAt (px, 239), ring));
    EXPECT_LE (bestRing, 12);
    // Fourteen pixels out is past the ring, back to the bare panel.
    EXPECT_TRUE (colourNear (image.getPixelAt (26, 239), t.panel));

    // Crosshair at 0x66 over the face, 6 px short of the edges; rounded corners stay clear.
    const auto cross = t.panel.overlaidWith (t.textMuted.withAlpha (static_cast<juce::uint8> (0x66)));
    // One point on the vertical line and one on the horizontal.
    EXPECT_TRUE (colourNear (image.getPixelAt (116, 40), cross));
    EXPECT_TRUE (colourNear (image.getPixelAt (180, 125), cross));
    // Within 6 px of the top edge the vertical line has stopped, and (60, 60) is off both lines.
    EXPECT_TRUE (colourNear (image.getPixelAt (116, 3), t.panel));
    EXPECT_TRUE (colourNear (image.getPixelAt (60, 60), t.panel));
    // The corner pixel is outside the rounded face, so it stays fully transparent.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

    setPlain (processor, "x", 1.0f);
    setPlain (processor, "y", 1.0f);
    image = renderComponent (pad);
    // With x and y at 1 the dot moves to the top right, 233 - 12 = 221 across and 12 down, and its
    // old place shows panel again.
    EXPECT_TRUE (colourNear (image.getPixelAt (221, 12), t.tealBright));
    EXPECT_TRUE (colourNear (image.getPixelAt (12, 239), t.panel));
}
