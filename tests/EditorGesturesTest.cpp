// The editor as a player uses it inside a DAW: the built bundle's view is
// embedded by the bare VST3 host in an X window under Xvfb, the pointer and
// keys go through the X server, and what the host hears (beginEdit,
// performEdit, endEdit, context menus) is read from its component handler.
#include "Vst3TestView.h"
#include "plugin/PluginProcessor.h"

#include <gmock/gmock.h>

using namespace testing_support;
using namespace testing_support::vst3;

namespace
{
using Call = RecordingComponentHandler::Call;

// Where things are in the editor (its own coordinates, 860 x 430).
const juce::Rectangle<float> padArea { 22.0f, 84.0f, 232.0f, 250.0f };
constexpr float padInset = 12.0f;

juce::Point<float> padPoint (float x, float y)
{
    return { padArea.getX() + padInset + x * (padArea.getWidth() - 2 * padInset),
             padArea.getY() + padInset + (1.0f - y) * (padArea.getHeight() - 2 * padInset) };
}

// The grid cell of the knob with that index: its dial's centre and its value text.
juce::Point<float> dialOf (int index)
{
    return { 268.0f + static_cast<float> (index % 6) * 86.0f + 43.0f, 80.0f + static_cast<float> (index / 6) * 90.0f + 45.0f };
}
juce::Point<float> valueTextOf (int index) { return dialOf (index) + juce::Point<float> (0.0f, 37.0f); }

constexpr int orbitKnob = 2, cutoffKnob = 4, releaseKnob = 8, driveKnob = 9, volumeKnob = 10;

std::string describe (const std::vector<Call>& calls)
{
    std::string text;
    for (const auto& c : calls)
    {
        const char* kinds[] { "begin", "perform", "end", "restart", "menu", "popup" };
        text += std::string (kinds[c.kind]) + "(" + std::to_string (c.id) + (c.kind == Call::perform ? ", " + std::to_string (c.value) : "")
                + ") ";
    }
    return text;
}

// Every edit inside its parameter's gesture, no gesture opened twice, every one closed.
::testing::AssertionResult wellFormed (const std::vector<Call>& calls)
{
    std::map<Vst::ParamID, bool> open;
    for (const auto& c : calls)
    {
        if (c.kind == Call::begin && std::exchange (open[c.id], true))
            return ::testing::AssertionFailure() << "second beginEdit(" << c.id << ") in " << describe (calls);
        if ((c.kind == Call::perform || c.kind == Call::end) && ! open[c.id])
            return ::testing::AssertionFailure() << "edit outside a gesture on " << c.id << " in " << describe (calls);
        if (c.kind == Call::end)
            open[c.id] = false;
    }
    for (const auto& [id, isOpen] : open)
        if (isOpen)
            return ::testing::AssertionFailure() << "gesture on " << id << " left open in " << describe (calls);
    return ::testing::AssertionSuccess();
}

std::vector<Call> only (const std::vector<Call>& calls, Call::Kind kind)
{
    std::vector<Call> found;
    std::copy_if (calls.begin(), calls.end(), std::back_inserter (found), [kind] (const Call& c) { return c.kind == kind; });
    return found;
}

class HostedEditorGestures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE (instance.ready);
        x = instance.idOf ("X (Saw-Pulse)");
        y = instance.idOf ("Y (Tri-Sub)");
        ids = { instance.idOf ("Orbit"), instance.idOf ("Cutoff"), instance.idOf ("Release"), instance.idOf ("Drive"),
                instance.idOf ("Volume") };
        window = std::make_unique<EditorWindow> (display.get(), *instance.controller);
        ASSERT_TRUE (window->isOpen());
        handler.take();
    }

    void TearDown() override { window.reset(); }

    double hostValue (Vst::ParamID id) { return instance.controller->getParamNormalized (id); }

    // The plug-in's own mapping of a plain value, from a processor of our own.
    float normalised (const char* paramId, float plain) { return reference.apvts.getParameter (paramId)->convertTo0to1 (plain); }

    void dragBy (juce::Point<float> from, juce::Point<float> by)
    {
        window->moveTo (from);
        window->press();
        for (int step = 1; step <= 4; ++step)
            window->moveTo (from + by * (static_cast<float> (step) / 4.0f));
        window->release();
    }

    void doubleClickAt (juce::Point<float> where)
    {
        window->moveTo (where);
        window->click();
        window->click();
    }

    std::unique_ptr<Display, DisplayCloser> display { XOpenDisplay (nullptr) };
    Module module;
    RecordingComponentHandler handler;
    Instance instance { module, &handler };
    std::unique_ptr<EditorWindow> window;
    VectorProcessor reference;
    Vst::ParamID x = 0, y = 0;
    std::vector<Vst::ParamID> ids; // orbit, cutoff, release, drive, volume
};
} // namespace

// A stroke on the pad is one touch of X and Y for the host: Touch automation
// writes it, undo takes it back in one step.
TEST_F (HostedEditorGestures, PadStrokeIsOneGestureOnXAndY)
{
    window->moveTo (padPoint (0.25f, 0.5f));
    window->press();
    window->moveTo (padPoint (0.5f, 0.75f));
    window->moveTo (padPoint (0.75f, 1.0f));
    window->release();

    const auto stroke = handler.take();
    ASSERT_TRUE (wellFormed (stroke));
    ASSERT_GE (stroke.size(), 8u) << describe (stroke);
    EXPECT_THAT (std::vector<Vst::ParamID> ({ stroke[0].id, stroke[1].id }), ::testing::ElementsAre (x, y));
    EXPECT_EQ (stroke[0].kind, Call::begin);
    EXPECT_EQ (stroke[1].kind, Call::begin);
    EXPECT_THAT (std::vector<Vst::ParamID> ({ stroke[stroke.size() - 2].id, stroke.back().id }), ::testing::ElementsAre (x, y));
    EXPECT_EQ (stroke[stroke.size() - 2].kind, Call::end);
    EXPECT_EQ (stroke.back().kind, Call::end);
    for (size_t i = 2; i + 2 < stroke.size(); ++i)
    {
        EXPECT_EQ (stroke[i].kind, Call::perform) << describe (stroke);
        EXPECT_TRUE (stroke[i].id == x || stroke[i].id == y) << describe (stroke);
    }
    EXPECT_NEAR (hostValue (x), 0.75, 0.005);
    EXPECT_NEAR (hostValue (y), 1.0, 0.005);

    // A click without movement: the one value it sets, inside a gesture of its own.
    window->moveTo (padPoint (0.5f, 0.25f));
    window->click();
    const auto click = handler.take();
    ASSERT_EQ (click.size(), 6u) << describe (click);
    const std::vector<std::pair<Call::Kind, Vst::ParamID>> expected { { Call::begin, x },   { Call::begin, y }, { Call::perform, x },
                                                                      { Call::perform, y }, { Call::end, x },   { Call::end, y } };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (click[i].kind, expected[i].first) << describe (click);
        EXPECT_EQ (click[i].id, expected[i].second) << describe (click);
    }
    EXPECT_NEAR (click[2].value, 0.5, 0.005);
    EXPECT_NEAR (click[3].value, 0.25, 0.005);

    // The right button is not a stroke.
    window->moveTo (padPoint (0.9f, 0.9f));
    window->click (Button3);
    EXPECT_THAT (handler.take(), ::testing::IsEmpty());
}

// Dragging a knob is one gesture on its parameter, and Shift or Ctrl turns it a
// tenth as far for the same movement.
TEST_F (HostedEditorGestures, KnobDragsAreGesturesAndModifiersTurnThemFinely)
{
    struct Case
    {
        const char* modifier;
        KeySym key;
        double ratio;
    };
    const Case cases[] { { "none", NoSymbol, 1.0 }, { "Shift", XK_Shift_L, 0.1 }, { "Ctrl", XK_Control_L, 0.1 } };

    const auto orbit = ids[0];
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.modifier);
        instance.controller->setParamNormalized (orbit, 0.2);
        window->pump (100);
        handler.take();

        if (c.key != NoSymbol)
            window->holdKey (c.key, true);
        dragBy (dialOf (orbitKnob), { 0.0f, -50.0f }); // up turns it up
        if (c.key != NoSymbol)
            window->holdKey (c.key, false);

        const auto drag = handler.take();
        ASSERT_TRUE (wellFormed (drag));
        ASSERT_GE (drag.size(), 3u) << describe (drag);
        EXPECT_EQ (drag.front().kind, Call::begin);
        EXPECT_EQ (drag.back().kind, Call::end);
        for (const auto& call : drag)
            EXPECT_EQ (call.id, orbit) << describe (drag);

        // 250 px turn a knob through its whole range.
        EXPECT_NEAR (hostValue (orbit) - 0.2, 50.0 / 250.0 * c.ratio, 0.002);
    }
}

// A double-click is its own gesture that lands on the default, for a knob and for the pad.
TEST_F (HostedEditorGestures, DoubleClickReturnsKnobsAndPadToTheirDefaults)
{
    struct Case
    {
        int knob;
        size_t idIndex;
        const char* paramId;
        float defaultPlain;
    };
    const Case cases[] { { orbitKnob, 0, "orbit", 0.4f }, { cutoffKnob, 1, "cutoff", 8000.0f }, { volumeKnob, 4, "volume", -9.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.paramId);
        const auto id = ids[c.idIndex];
        instance.controller->setParamNormalized (id, 0.93);
        window->pump (100);
        handler.take();

        doubleClickAt (dialOf (c.knob));
        const auto calls = handler.take();
        ASSERT_TRUE (wellFormed (calls));
        const auto performs = only (calls, Call::perform);
        ASSERT_EQ (performs.size(), 1u) << describe (calls);
        EXPECT_NEAR (performs[0].value, normalised (c.paramId, c.defaultPlain), 1e-4);
        EXPECT_NEAR (hostValue (id), normalised (c.paramId, c.defaultPlain), 1e-4);
    }

    // The pad: the first click puts the point there, the double-click sends both home (0.5, 0.5).
    doubleClickAt (padPoint (0.1f, 0.9f));
    const auto calls = handler.take();
    ASSERT_TRUE (wellFormed (calls));
    const auto performs = only (calls, Call::perform);
    ASSERT_EQ (performs.size(), 4u) << describe (calls);
    EXPECT_NEAR (performs[2].value, 0.5, 1e-4);
    EXPECT_NEAR (performs[3].value, 0.5, 1e-4);
    EXPECT_EQ (calls.back().kind, Call::end);
    EXPECT_NEAR (hostValue (x), 0.5, 1e-4);
    EXPECT_NEAR (hostValue (y), 0.5, 1e-4);
}

// Each wheel notch is a step of its own gesture; Shift or Ctrl makes the step a tenth.
TEST_F (HostedEditorGestures, WheelNotchesStepKnobsEachAsAGesture)
{
    const auto drive = ids[3];
    instance.controller->setParamNormalized (drive, 0.5);
    window->pump (100);
    handler.take();
    window->moveTo (dialOf (driveKnob));

    // JUCE reads an X wheel notch as 50/256 of a turn unit, and a knob moves 0.15 of its range per unit.
    const double notch = 0.15 * 50.0 / 256.0;
    struct Case
    {
        const char* modifier;
        KeySym key;
        int notches;
        double step;
    };
    const Case cases[] { { "none", NoSymbol, 3, notch },
                         { "none", NoSymbol, -3, notch },
                         { "Shift", XK_Shift_L, 2, notch / 10.0 },
                         { "Ctrl", XK_Control_L, -2, notch / 10.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.modifier) + " " + std::to_string (c.notches));
        const double before = hostValue (drive);
        if (c.key != NoSymbol)
            window->holdKey (c.key, true);
        window->wheel (c.notches);
        if (c.key != NoSymbol)
            window->holdKey (c.key, false);

        const auto calls = handler.take();
        ASSERT_TRUE (wellFormed (calls));
        EXPECT_EQ (only (calls, Call::begin).size(), static_cast<size_t> (std::abs (c.notches))) << describe (calls);
        EXPECT_EQ (only (calls, Call::perform).size(), static_cast<size_t> (std::abs (c.notches))) << describe (calls);
        EXPECT_NEAR (hostValue (drive) - before, c.notches * c.step, 2e-4);
    }
}

// The value text opens for typing on a double-click and takes the units players
// write; the typed value reaches the host as one gesture.
TEST_F (HostedEditorGestures, TypedValuesWithUnitsAreOneGesture)
{
    struct Case
    {
        int knob;
        size_t idIndex;
        const char* paramId;
        const char* typed;
        float plain;
    };
    const Case cases[] {
        { cutoffKnob, 1, "cutoff", "3khz", 3000.0f },
        { releaseKnob, 2, "release", "250ms", 0.25f },
        { volumeKnob, 4, "volume", "-6db", -6.0f },
        { driveKnob, 3, "drive", "40%", 0.4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        const auto id = ids[c.idIndex];
        doubleClickAt (valueTextOf (c.knob));
        EXPECT_THAT (only (handler.take(), Call::perform), ::testing::IsEmpty()) << "the value text is not the dial";

        window->type (std::string (c.typed) + "\n");
        const auto calls = handler.take();
        ASSERT_TRUE (wellFormed (calls));
        ASSERT_EQ (calls.size(), 3u) << describe (calls);
        EXPECT_EQ (calls[0].kind, Call::begin);
        EXPECT_EQ (calls[1].kind, Call::perform);
        EXPECT_EQ (calls[1].id, id);
        EXPECT_NEAR (calls[1].value, normalised (c.paramId, c.plain), 1e-4);
        EXPECT_EQ (calls[2].kind, Call::end);
    }

    // Text that is no value of the parameter leaves it where it is.
    const auto cutoff = ids[1];
    const double before = hostValue (cutoff);
    doubleClickAt (valueTextOf (cutoffKnob));
    window->type ("loud\n");
    EXPECT_THAT (only (handler.take(), Call::perform), ::testing::IsEmpty());
    EXPECT_EQ (hostValue (cutoff), before);
}

// A right-click asks the host for its menu on that parameter and opens it at the
// pointer; it changes nothing by itself.
TEST_F (HostedEditorGestures, RightClickOpensTheHostsMenuForTheKnob)
{
    const auto where = dialOf (cutoffKnob);
    window->moveTo (where);
    window->click (Button3);

    const auto calls = handler.take();
    ASSERT_EQ (calls.size(), 2u) << describe (calls);
    EXPECT_EQ (calls[0].kind, Call::menu);
    EXPECT_EQ (calls[0].id, ids[1]);
    EXPECT_EQ (calls[1].kind, Call::popup);
    EXPECT_NEAR (calls[1].value, where.x, 1.0);
    EXPECT_NEAR (static_cast<double> (calls[1].flags), where.y, 1.0);
}

// A program picked in the preset box reaches the host as bare value changes,
// not as a turned knob: a performEdit for each value the program sets, with no
// gesture around them; then, as the program is another than before, the
// program parameter as a gesture of its own and a request to read every value.
// Picking it again sends the values alone.
TEST_F (HostedEditorGestures, PresetBoxSendsBareValuesThenTheProgramAsAGesture)
{
    // The box sits between the step buttons at the header's right end; its
    // menu opens below it: the "Factory" header (a row and a half), then one
    // box-high row per program.
    const juce::Point<float> box { 686.0f, 46.0f };
    constexpr float rowHeight = 28.0f, menuTop = 60.0f, headerHeight = rowHeight * 1.5f;
    constexpr int subSwirl = 2;
    const auto pick = [&] {
        window->moveTo (box);
        window->click();
        window->pump (300);
        const juce::Point<float> row { box.x, menuTop + headerHeight + rowHeight * (static_cast<float> (subSwirl) + 0.5f) };
        window->moveTo (row - juce::Point<float> (0.0f, 4.0f));
        window->moveTo (row);
        window->pump (300);
        window->click();
        window->pump (300);
        return handler.take();
    };
    const std::vector<Vst::ParamID> programValues { x, y, ids[0], instance.idOf ("Orbit Rate"), ids[1] };
    const auto bareValues = [&] (const std::vector<Call>& calls) {
        std::vector<Vst::ParamID> performed;
        for (const auto& c : calls)
            if (c.kind == Call::perform && c.id != instance.programParameter)
                performed.push_back (c.id);
        return performed;
    };
    const auto gesturesOn = [] (const std::vector<Call>& calls, Vst::ParamID id) {
        std::vector<Call::Kind> kinds;
        for (const auto& c : calls)
            if (c.id == id && (c.kind == Call::begin || c.kind == Call::perform || c.kind == Call::end))
                kinds.push_back (c.kind);
        return kinds;
    };

    const auto first = pick();
    EXPECT_THAT (bareValues (first), ::testing::ElementsAreArray (programValues)) << describe (first);
    for (const auto id : programValues)
        EXPECT_THAT (gesturesOn (first, id), ::testing::ElementsAre (Call::perform)) << describe (first);
    EXPECT_THAT (gesturesOn (first, instance.programParameter), ::testing::ElementsAre (Call::begin, Call::perform, Call::end))
        << describe (first);
    const auto restarts = only (first, Call::restart);
    ASSERT_EQ (restarts.size(), 1u) << describe (first);
    EXPECT_NE (restarts[0].flags & Vst::kParamValuesChanged, 0);
    EXPECT_NEAR (hostValue (x), 0.8, 0.005);

    const auto again = pick();
    EXPECT_THAT (bareValues (again), ::testing::ElementsAreArray (programValues)) << describe (again);
    EXPECT_THAT (only (again, Call::begin), ::testing::IsEmpty()) << describe (again);
    EXPECT_THAT (only (again, Call::end), ::testing::IsEmpty()) << describe (again);
    EXPECT_THAT (only (again, Call::restart), ::testing::IsEmpty()) << describe (again);
}
