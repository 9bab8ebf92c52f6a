#include "MessageLoop.h"
#include "BadStates.h"
#include "ScratchPresets.h"
#include "TestHelpers.h"
#include "UiHelpers.h"
#include "plugin/PluginEditor.h"
#include "plugin/Presets.h"
#include "lib/ui/Theme.h"

#include <functional>
#include <set>
#include <thread>

using namespace testing_support;

namespace
{
std::unique_ptr<VectorEditor> openEditor (VectorProcessor& processor)
{
    auto* editor = dynamic_cast<VectorEditor*> (processor.createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    return std::unique_ptr<VectorEditor> (editor);
}

qir::ui::LabeledKnob& knobAt (VectorEditor& editor, size_t index)
{
    return dynamic_cast<qir::ui::LabeledKnob&> (*editor.controls.at (index));
}
} // namespace

TEST (Editor, ProcessorHandsOutAVectorEditorOfFixedSize)
{
    VectorProcessor processor;
    EXPECT_TRUE (processor.hasEditor());
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), editor.get());
    EXPECT_EQ (editor->getWidth(), 860);
    EXPECT_EQ (editor->getHeight(), 430);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (&editor->getLookAndFeel(), &editor->lnf);

    // The preset name follows the processor within a glance (at least 10
    // times a second) and the meter moves as smoothly as film (24 or more).
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_GT (editor->getTimerInterval(), 0);
    EXPECT_LE (editor->getTimerInterval(), 100);
    EXPECT_TRUE (editor->meter.isTimerRunning());
    EXPECT_GT (editor->meter.getTimerInterval(), 0);
    EXPECT_LE (editor->meter.getTimerInterval(), 1000 / 24);
}

namespace
{
// Every control lies inside the editor, none overlaps another, and the point
// at its centre reaches it: nothing covers it and it can be clicked.
void expectEveryControlReachable (VectorEditor& editor)
{
    auto& bar = editor.presetBar;
    std::vector<std::pair<juce::String, juce::Component*>> controls {
        { "previous preset", &bar.previous }, { "preset box", &bar.box }, { "next preset", &bar.next },
        { "preset menu", &bar.menuButton },   { "meter", &editor.meter }, { "keyboard", &editor.keyboard },
        { "pad", editor.xyPad.get() }
    };
    for (size_t i = 0; i < editor.controls.size(); ++i)
        controls.emplace_back (editor.cells[i].paramId, editor.controls[i].get());

    editor.setVisible (true); // as its host window shows it
    const auto inside = editor.getLocalBounds();
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& [name, control] = controls[i];
        SCOPED_TRACE (name.toStdString());
        const auto bounds = editor.getLocalArea (control, control->getLocalBounds());
        EXPECT_TRUE (control->isVisible());
        EXPECT_FALSE (bounds.isEmpty());
        EXPECT_TRUE (inside.contains (bounds)) << bounds.toString() << " in " << inside.toString();
        for (size_t j = i + 1; j < controls.size(); ++j)
        {
            const auto other = editor.getLocalArea (controls[j].second, controls[j].second->getLocalBounds());
            EXPECT_FALSE (bounds.intersects (other)) << bounds.toString() << " overlaps " << controls[j].first << " " << other.toString();
        }
        auto* hit = editor.getComponentAt (bounds.getCentre());
        EXPECT_TRUE (hit == control || control->isParentOf (hit))
            << "the centre of " << bounds.toString() << " reaches " << (hit == nullptr ? juce::String ("nothing") : hit->getName());
    }
}
} // namespace

TEST (Editor, LaysOutEveryChildReachableAt860By430)
{
    VectorProcessor processor;
    auto editor = openEditor (processor);
    expectEveryControlReachable (*editor);

    const char* ids[] { "x", "y", "orbit", "rate", "cutoff", "attack", "decay", "sustain", "release", "drive", "volume" };
    const char* captions[] { "X", "Y", "ORBIT", "RATE", "CUTOFF", "ATK", "DEC", "SUS", "REL", "DRIVE", "VOLUME" };
    ASSERT_EQ (editor->cells.size(), 11u);
    ASSERT_EQ (editor->controls.size(), 11u);
    for (size_t i = 0; i < 11; ++i)
    {
        EXPECT_EQ (editor->cells[i].paramId, ids[i]);
        EXPECT_EQ (editor->cells[i].caption, captions[i]);
        EXPECT_FALSE (editor->cells[i].isChoice);
        auto& knob = knobAt (*editor, i);
        EXPECT_EQ (knob.captionLabel.getText(), captions[i]);
        EXPECT_EQ (knob.getParentComponent(), editor.get());
        // One grid: every cell the size of the first, in reading order.
        EXPECT_EQ (knob.getBounds().getWidth(), knobAt (*editor, 0).getWidth()) << ids[i];
        EXPECT_EQ (knob.getBounds().getHeight(), knobAt (*editor, 0).getHeight()) << ids[i];
        if (i > 0)
        {
            const auto before = knobAt (*editor, i - 1).getBounds();
            EXPECT_TRUE (knob.getY() > before.getY() || (knob.getY() == before.getY() && knob.getX() > before.getX())) << ids[i];
        }
    }

    // Each knob is bound to its own parameter.
    setPlain (processor, "release", 2.0f);
    EXPECT_NEAR (knobAt (*editor, 8).slider.getValue(), 2.0, 1e-4);
    setPlain (processor, "volume", -20.0f);
    EXPECT_NEAR (knobAt (*editor, 10).slider.getValue(), -20.0, 1e-4);

    // The keyboard: white keys 20 px wide from C2 (note 36).
    EXPECT_EQ (editor->keyboard.getLowestVisibleKey(), 36);
    EXPECT_EQ (editor->keyboard.getKeyWidth(), 20.0f);
    EXPECT_EQ (editor->keyboard.getOrientation(), juce::MidiKeyboardComponent::horizontalKeyboard);
}

// Slider value boxes and the combo's text label are built from whatever look and feel
// is in effect when they are made, which for the knobs is before they join the editor.
TEST (Editor, ChildrenShowTheThemedValueBoxesAndPresetText)
{
    const auto& t = qir::ui::mutableTheme();
    VectorProcessor processor;
    auto editor = openEditor (processor);

    for (size_t i = 0; i < editor->controls.size(); ++i)
    {
        auto& slider = knobAt (*editor, i).slider;
        juce::Label* box = nullptr;
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getAlpha(), 0) << i;
        EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), t.text.getARGB()) << i;
    }

    juce::Label* presetText = nullptr;
    for (auto* child : editor->presetBar.box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            presetText = label;
    ASSERT_NE (presetText, nullptr);
    EXPECT_EQ (presetText->findColour (juce::Label::textColourId).getARGB(), t.text.getARGB());
}

// Narrower than the grid needs, the knobs wrap into more rows rather than
// overlap; with no room for a single cell there is still one column.
TEST (Editor, GridWrapsAndKeepsOneColumnWhenNarrow)
{
    VectorProcessor processor;
    auto editor = openEditor (processor);
    const int cellWidth = knobAt (*editor, 0).getWidth();

    auto columns = [&editor] {
        std::set<int> xs;
        for (size_t i = 0; i < editor->controls.size(); ++i)
            xs.insert (knobAt (*editor, i).getX());
        return xs;
    };
    auto expectNoOverlap = [&editor] {
        for (size_t i = 0; i < editor->controls.size(); ++i)
            for (size_t j = i + 1; j < editor->controls.size(); ++j)
                EXPECT_FALSE (knobAt (*editor, i).getBounds().intersects (knobAt (*editor, j).getBounds())) << i << " and " << j;
    };

    const auto full = columns().size();
    EXPECT_GT (full, 1u);

    // A grid area narrower than one cell.
    editor->setSize (knobAt (*editor, 0).getX() + cellWidth / 2, 430);
    EXPECT_EQ (columns().size(), 1u);
    expectNoOverlap();

    // Room for fewer columns than at full size: fewer columns, all inside.
    editor->setSize (knobAt (*editor, 0).getX() + 3 * cellWidth + cellWidth / 2, 430);
    EXPECT_EQ (columns().size(), 3u);
    EXPECT_LT (columns().size(), full);
    expectNoOverlap();
    for (size_t i = 0; i < editor->controls.size(); ++i)
        EXPECT_LE (knobAt (*editor, i).getRight(), editor->getWidth()) << i;
}

namespace
{
// What a pick in the box's menu does: the box selects the entry, and the
// entry's action runs.
void pickPreset (VectorEditor& editor, int itemId)
{
    for (juce::PopupMenu::MenuItemIterator item (*editor.presetBar.box.getRootMenu()); item.next();)
    {
        if (item.getItem().itemID != itemId)
            continue;
        editor.presetBar.box.setSelectedId (itemId, juce::sendNotificationSync);
        ASSERT_NE (item.getItem().action, nullptr);
        item.getItem().action();
        editor.timerCallback();
        return;
    }
    FAIL() << "no item " << itemId;
}
} // namespace

TEST (Editor, PresetBoxListsPresetsAndAppliesThePickedOneEveryTime)
{
    VectorProcessor processor;
    const auto& presets = Presets::getFactoryPresets();

    processor.setCurrentProgram (2);
    auto editor = openEditor (processor);

    // Opening shows the current program and applies nothing.
    ASSERT_EQ (editor->presetBar.box.getNumItems(), static_cast<int> (presets.size()));
    for (int i = 0; i < editor->presetBar.box.getNumItems(); ++i)
    {
        EXPECT_EQ (editor->presetBar.box.getItemId (i), i + 1);
        EXPECT_EQ (editor->presetBar.box.getItemText (i), presets[static_cast<size_t> (i)].name);
    }
    EXPECT_EQ (editor->presetBar.box.getSelectedId(), 3);
    EXPECT_EQ (editor->presetBar.box.getText(), presets[2].name);
    EXPECT_EQ (processor.getCurrentProgram(), 2);

    // Picking "Saw Corner" applies it and moves the X knob.
    pickPreset (*editor, 2);
    EXPECT_EQ (processor.getCurrentProgram(), 1);
    EXPECT_NEAR (livePlain (processor, "x"), 0.05f, 1e-4f);
    EXPECT_NEAR (knobAt (*editor, 0).slider.getValue(), 0.05, 1e-4);
    EXPECT_EQ (editor->presetBar.box.getText(), "Saw Corner");

    // Picking it again after a knob moved drops the edit.
    knobAt (*editor, 0).slider.setValue (0.7, juce::sendNotificationSync);
    pickPreset (*editor, 2);
    EXPECT_NEAR (livePlain (processor, "x"), 0.05f, 1e-4f);
    EXPECT_EQ (editor->presetBar.box.getText(), "Saw Corner");

    // A program the host selects shows in the box by the editor's next tick,
    // without being applied a second time.
    processor.setCurrentProgram (3);
    setPlain (processor, "volume", -3.0f);
    editor->timerCallback();
    EXPECT_EQ (editor->presetBar.box.getSelectedId(), 4);
    EXPECT_EQ (editor->presetBar.box.getText(), "Fast Vector");
    EXPECT_NEAR (livePlain (processor, "volume"), -3.0f, 1e-4f);
}

// The box names the program and says when the values have moved from it, by
// whatever road they moved.
TEST (Editor, PresetBoxMarksAnEditedProgram)
{
    VectorProcessor processor;
    auto editor = openEditor (processor);
    auto& pad = *editor->xyPad;

    juce::MemoryBlock tweakedSubSwirl, intactSubSwirl;
    {
        VectorProcessor source;
        source.setCurrentProgram (2);
        source.getStateInformation (intactSubSwirl);
        setPlain (source, "cutoff", 500.0f);
        source.getStateInformation (tweakedSubSwirl);
    }

    struct Step
    {
        const char* what;
        std::function<void()> change;
        const char* shown;
    };
    const Step steps[] {
        { "a fresh instance, at the defaults", [] {}, "Orbit Pad (edited)" },
        { "the host picks Saw Corner", [&] { processor.setCurrentProgram (1); }, "Saw Corner" },
        { "a value Saw Corner leaves alone", [&] { setPlain (processor, "volume", -6.0f); }, "Saw Corner" },
        { "the X knob", [&] { knobAt (*editor, 0).slider.setValue (0.6, juce::sendNotificationSync); }, "Saw Corner (edited)" },
        { "the box picks Saw Corner again", [&] { pickPreset (*editor, 2); }, "Saw Corner" },
        { "the pad", [&] { pad.mouseDown (mouseAt (pad, 64, 125)); }, "Saw Corner (edited)" },
        { "the host picks Fast Vector", [&] { processor.setCurrentProgram (3); }, "Fast Vector" },
        { "host automation", [&] { setPlain (processor, "rate", 2.0f); }, "Fast Vector (edited)" },
        { "a restored Sub Swirl",
          [&] { processor.setStateInformation (intactSubSwirl.getData(), static_cast<int> (intactSubSwirl.getSize())); }, "Sub Swirl" },
        { "a restored, tweaked Sub Swirl",
          [&] { processor.setStateInformation (tweakedSubSwirl.getData(), static_cast<int> (tweakedSubSwirl.getSize())); },
          "Sub Swirl (edited)" },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        editor->timerCallback();
        EXPECT_EQ (editor->presetBar.box.getText(), step.shown);
        // An edited program ticks no entry of the menu.
        const bool edited = juce::String (step.shown).endsWith (" (edited)");
        EXPECT_EQ (editor->presetBar.box.getSelectedId() == 0, edited);
    }
}

// A user preset shows by name, marked while edited, and a project reopened on
// it shows it again; one that is gone from the folder keeps its name.
TEST (Editor, PresetBoxShowsTheUserPresetAProjectWasLeftOn)
{
    ScratchPresets presets;
    VectorProcessor source;
    setPlain (source, "cutoff", 640.0f);
    const auto file = presets.write ("Keys/Bright Keys.rorora", UserPreset::capture (source, "Bright Keys"));

    VectorProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_TRUE (processor.loadUserPreset (file).loaded);
    editor->presetBar.refresh();
    EXPECT_EQ (editor->presetBar.box.getText(), "Bright Keys");
    EXPECT_EQ (editor->presetBar.box.getSelectedId(), PresetBar::firstUserId);

    setPlain (processor, "attack", 1.5f);
    editor->timerCallback();
    EXPECT_EQ (editor->presetBar.box.getText(), "Bright Keys (edited)");
    juce::MemoryBlock edited;
    processor.getStateInformation (edited);

    VectorProcessor reopened;
    reopened.setStateInformation (edited.getData(), static_cast<int> (edited.getSize()));
    auto second = openEditor (reopened);
    EXPECT_EQ (second->presetBar.box.getText(), "Bright Keys (edited)");

    // Gone from the folder: the name, never "edited", and no entry ticked.
    ASSERT_TRUE (file.deleteFile());
    VectorProcessor orphan;
    orphan.setStateInformation (edited.getData(), static_cast<int> (edited.getSize()));
    auto third = openEditor (orphan);
    EXPECT_EQ (third->presetBar.box.getText(), "Bright Keys");
    EXPECT_EQ (third->presetBar.box.getSelectedId(), 0);
}

// What the preset menu says takes the notice's place for a while, in the
// warning colour when it is a refusal; a refused file changes nothing.
TEST (Editor, PresetMessagesShowInTheNoticesPlaceThenGiveItBack)
{
    ScratchPresets presets;
    VectorProcessor processor;
    auto editor = openEditor (processor);
    juce::ValueTree newer ("PARAMETERS");
    newer.setProperty ("formatVersion", 2, nullptr);
    newer.appendChild (paramChild ("x", 0.8), nullptr);
    const auto fromNewer = treeBytes (newer);
    processor.setStateInformation (fromNewer.getData(), static_cast<int> (fromNewer.getSize()));
    editor->timerCallback();
    ASSERT_TRUE (editor->stateNotice.isVisible());
    const auto before = liveValues (processor);

    presets.base.createDirectory();
    const auto garbage = presets.base.getChildFile ("garbage.rorora");
    const char bytes[] { 'Q', 0, '\xff', 7, 'x' };
    ASSERT_TRUE (garbage.replaceWithData (bytes, sizeof (bytes)));
    editor->presetBar.importFrom (garbage);

    EXPECT_TRUE (editor->presetMessage.isVisible());
    EXPECT_TRUE (editor->presetMessage.getText().startsWith ("Not imported: garbage.rorora")) << editor->presetMessage.getText();
    EXPECT_EQ (editor->presetMessage.findColour (juce::Label::textColourId), qir::ui::mutableTheme().hot);
    EXPECT_EQ (editor->presetMessage.getBounds(), editor->stateNotice.getBounds());
    EXPECT_FALSE (editor->stateNotice.isVisible());
    EXPECT_EQ (liveValues (processor), before);
    EXPECT_FALSE (presets.folder.exists());

    // An error stays about 12 seconds of the editor's ticks, then the notice is back.
    const int ticks = 12000 / editor->getTimerInterval();
    for (int i = 0; i < ticks - 1; ++i)
        editor->timerCallback();
    EXPECT_TRUE (editor->presetMessage.isVisible());
    editor->timerCallback();
    EXPECT_FALSE (editor->presetMessage.isVisible());
    EXPECT_TRUE (editor->stateNotice.isVisible());
}

// A later release's state loads in part; the editor says so until a state
// this release reads in full replaces it, and the values it could read show.
TEST (Editor, SaysWhenAStateCameFromANewerVersion)
{
    VectorProcessor processor;
    auto editor = openEditor (processor);
    const auto restore = [&processor, &editor] (const juce::MemoryBlock& state) {
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        editor->timerCallback();
    };

    juce::ValueTree newer ("PARAMETERS");
    newer.setProperty ("formatVersion", 2, nullptr);
    newer.appendChild (paramChild ("x", 0.8), nullptr);
    const auto fromNewer = treeBytes (newer);
    juce::MemoryBlock ours;
    processor.getStateInformation (ours);

    EXPECT_FALSE (editor->stateNotice.isVisible());
    restore (fromNewer);
    EXPECT_TRUE (editor->stateNotice.isVisible());
    EXPECT_TRUE (editor->stateNotice.getText().contains ("newer version"));
    EXPECT_NEAR (knobAt (*editor, 0).slider.getValue(), 0.8, 1e-4);
    EXPECT_TRUE (editor->getLocalBounds().contains (editor->stateNotice.getBounds()));

    restore (juce::MemoryBlock()); // refused: the notice still holds
    EXPECT_TRUE (editor->stateNotice.isVisible());
    restore (ours);
    EXPECT_FALSE (editor->stateNotice.isVisible());
}

TEST (Editor, PadAndXKnobFollowEachOther)
{
    const auto& t = qir::ui::mutableTheme();
    VectorProcessor processor;
    auto editor = openEditor (processor);
    auto& pad = *editor->xyPad;

    // Pad 232 x 250 at (22, 84): dragging it moves the X and Y knobs.
    pad.mouseDown (mouseAt (pad, 64, 125));
    pad.mouseDrag (mouseAt (pad, 168, 238, true));
    pad.mouseUp (mouseAt (pad, 168, 238, true));
    EXPECT_NEAR (knobAt (*editor, 0).slider.getValue(), 0.75, 1e-4);
    EXPECT_NEAR (knobAt (*editor, 1).slider.getValue(), 0.0, 1e-4);

    // Turning the X knob moves the dot on the next paint, with no pad event.
    knobAt (*editor, 0).slider.setValue (0.0, juce::sendNotificationSync);
    knobAt (*editor, 1).slider.setValue (1.0, juce::sendNotificationSync);
    auto image = renderComponent (*editor);
    EXPECT_TRUE (colourNear (image.getPixelAt (22 + 12, 84 + 12), t.tealBright));
    EXPECT_FALSE (colourNear (image.getPixelAt (22 + 168, 84 + 238), t.tealBright, 40));

    knobAt (*editor, 0).slider.setValue (1.0, juce::sendNotificationSync);
    image = renderComponent (*editor);
    EXPECT_TRUE (colourNear (image.getPixelAt (22 + 220, 84 + 12), t.tealBright));
    EXPECT_FALSE (colourNear (image.getPixelAt (22 + 12, 84 + 12), t.tealBright, 40));
}

TEST (Editor, PaintsBackgroundGlowAndHeader)
{
    const auto& t = qir::ui::mutableTheme();
    VectorProcessor processor;
    auto editor = openEditor (processor);
    const auto image = renderComponent (*editor);

    // Plain background beyond the glow's 270 px radius, tinted teal under its centre.
    EXPECT_TRUE (colourNear (image.getPixelAt (4, 425), t.background, 1));
    EXPECT_TRUE (colourNear (image.getPixelAt (855, 425), t.background, 1));
    const auto glow = image.getPixelAt (430, 112);
    EXPECT_TRUE (colourNear (glow, t.background.overlaidWith (t.teal.withAlpha (static_cast<juce::uint8> (0x1a))), 2));
    EXPECT_GT (glow.getGreen(), t.background.getGreen() + 8);

    // Header texts: amber badge, light title, muted subtitle, each in its own strip.
    auto count = [&image] (juce::Rectangle<int> area, juce::Colour colour) {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += colourDistance (image.getPixelAt (x, y), colour) < 30 ? 1 : 0;
        return n;
    };
    EXPECT_GT (count ({ 20, 16, 60, 14 }, t.accent), 10);
    EXPECT_GT (count ({ 20, 28, 380, 30 }, t.text), 40);
    EXPECT_GT (count ({ 20, 58, 380, 16 }, t.textMuted), 20);
    EXPECT_EQ (count ({ 20, 0, 380, 15 }, t.accent) + count ({ 20, 0, 380, 15 }, t.text), 0);
    EXPECT_EQ (count ({ 100, 16, 150, 12 }, t.accent), 0);
}

TEST (Editor, OnScreenKeyboardPlaysThroughTheNextBlock)
{
    VectorProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto editor = openEditor (processor);
    // The keyboard only takes clicks that land on it on screen, as in a host's window.
    editor->addToDesktop (0);
    editor->setVisible (true);
    testing_support::runMessageLoop (50);
    auto& keyboard = editor->keyboard;

    // Silence until a key goes down.
    EXPECT_EQ (render (processor, 2, 256).getMagnitude (0, 256), 0.0f);

    // Middle C lies 14 white keys (280 px) right of note 36.
    ASSERT_EQ (keyboard.getKeyStartPosition (60), 280.0f);
    keyboard.mouseDown (mouseAt (keyboard, 290, 50));
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 60));

    // The instrument's own voices play it from the very next block.
    const auto first = render (processor, 2, 256);
    EXPECT_GT (first.getMagnitude (0, 0, 256), 1e-4f);
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block)
        peak = std::max (peak, render (processor, 2, 256).getMagnitude (0, 0, 256));
    EXPECT_GT (peak, 0.01f);
    EXPECT_GT (processor.meterLevels.peak.load(), 0.0f);

    keyboard.mouseUp (mouseAt (keyboard, 290, 50));
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 60));
}

TEST (Editor, ClosingStopsTheTimerAndDropsTheLookAndFeelBeforeMembersGo)
{
    VectorProcessor processor;
    auto editor = openEditor (processor);

    // The keyboard is the first member destroyed; see what it sees then.
    struct Watcher final : juce::ComponentListener
    {
        VectorEditor* editor = nullptr;
        bool called = false, timerRunning = true, lookAndFeelStillInstalled = true;
        void componentBeingDeleted (juce::Component& component) override
        {
            called = true;
            timerRunning = editor->isTimerRunning();
            lookAndFeelStillInstalled = &component.getLookAndFeel() == &editor->lnf || &editor->getLookAndFeel() == &editor->lnf;
        }
    } watcher;
    watcher.editor = editor.get();
    editor->keyboard.addComponentListener (&watcher);

    editor.reset();
    EXPECT_TRUE (watcher.called);
    EXPECT_FALSE (watcher.timerRunning);
    EXPECT_FALSE (watcher.lookAndFeelStillInstalled);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

// Open and close the window over and over while the audio thread keeps rendering
// and the keyboard keeps playing. Run under valgrind or ASan to look for leaks.
TEST (Editor, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    VectorProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            midi.clear();
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int i = 0; i < 50; ++i)
    {
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        if (i % 10 == 0) // now and then as a real on-screen window
            editor->addToDesktop (0);
        editor->setVisible (true);

        processor.keyboardState.noteOn (1, 48 + i % 24, 0.8f);
        testing_support::runMessageLoop (10);
        editor->meter.timerCallback();
        renderComponent (*editor);
        processor.keyboardState.noteOff (1, 48 + i % 24, 0.0f);

        editor.reset();
        ASSERT_EQ (processor.getActiveEditor(), nullptr);
    }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 50);
}
