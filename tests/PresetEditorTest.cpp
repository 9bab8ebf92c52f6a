// The preset box and its menu as a musician uses them: the editor on screen
// under Xvfb, the pointer and the keys going through the X server, the
// dialogs answered as they are shown, the files read back from a scratch
// preset folder.
#include "MessageLoop.h"
#include "ScratchPresets.h"
#include "TestHelpers.h"
#include "plugin/PluginEditor.h"
#include "lib/ui/Theme.h"

// Xlib's macros after every JUCE header.
#include "XWindowShot.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace testing_support;

namespace
{
class PresetEditorOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
        open();
    }

    void TearDown() override
    {
        editor.reset();
        pump (50);
    }

    void open()
    {
        editor.reset (dynamic_cast<VectorEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (origin, origin);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        editor->toFront (true);
        pump (300);
    }

    static void pump (int milliseconds) { runMessageLoop (milliseconds); }

    void settle()
    {
        XSync (display.get(), False);
        pump (60);
    }

    // Moves the pointer to the middle of a component, wherever it is on screen, and clicks.
    void click (juce::Component& component)
    {
        const auto at = component.localPointToGlobal (component.getLocalBounds().getCentre());
        XTestFakeMotionEvent (display.get(), -1, at.x, at.y, CurrentTime);
        settle();
        XTestFakeButtonEvent (display.get(), Button1, True, CurrentTime);
        settle();
        XTestFakeButtonEvent (display.get(), Button1, False, CurrentTime);
        settle();
        pump (150); // a popup opens asynchronously
    }

    void key (KeySym symbol)
    {
        const auto code = XKeysymToKeycode (display.get(), symbol);
        XTestFakeKeyEvent (display.get(), code, True, CurrentTime);
        XTestFakeKeyEvent (display.get(), code, False, CurrentTime);
        settle();
    }

    // Plain ASCII text on the X server's keyboard map, with Shift where a character needs it.
    void type (const std::string& text)
    {
        for (const char c : text)
        {
            const auto symbol = c == '\n' ? static_cast<KeySym> (XK_Return) : static_cast<KeySym> (static_cast<unsigned char> (c));
            const auto code = XKeysymToKeycode (display.get(), symbol);
            const bool shifted = XkbKeycodeToKeysym (display.get(), code, 0, 0) != symbol;
            const auto shift = XKeysymToKeycode (display.get(), XK_Shift_L);
            if (shifted)
                XTestFakeKeyEvent (display.get(), shift, True, CurrentTime);
            XTestFakeKeyEvent (display.get(), code, True, CurrentTime);
            XTestFakeKeyEvent (display.get(), code, False, CurrentTime);
            if (shifted)
                XTestFakeKeyEvent (display.get(), shift, False, CurrentTime);
            settle();
        }
    }

    // The open popup menu: the modal component on top, its children the items in order.
    juce::Component* openMenu() const { return juce::Component::getCurrentlyModalComponent(); }

    // Opens the preset menu and clicks its item with that ID.
    void chooseFromMenu (PresetBar::MenuItem item)
    {
        click (editor->presetBar.menuButton);
        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr) << "the menu did not open";
        // Its items as the bar builds them, separators included, one child each.
        const auto items = editor->presetBar.buildMenu();
        int index = 0;
        for (juce::PopupMenu::MenuItemIterator it (items); it.next(); ++index)
            if (it.getItem().itemID == item)
                break;
        ASSERT_LT (index, menu->getNumChildComponents());
        click (*menu->getChildComponent (index));
    }

    // The popup of the box: its rows as shown, headers marked.
    std::vector<std::string> boxRows() const
    {
        std::vector<std::string> rows;
        for (juce::PopupMenu::MenuItemIterator it (*editor->presetBar.box.getRootMenu()); it.next();)
            rows.push_back ((it.getItem().isSectionHeader ? "# " : "") + it.getItem().text.toStdString());
        return rows;
    }

    void tick()
    {
        editor->timerCallback();
        pump (20);
    }

    juce::String shownPreset() const { return editor->presetBar.box.getText(); }
    juce::String message() const { return editor->presetMessage.isVisible() ? editor->presetMessage.getText() : juce::String(); }

    static constexpr int origin = 40;
    std::unique_ptr<Display, DisplayCloser> display = openDisplay();
    ScratchPresets presets;
    VectorProcessor processor;
    std::unique_ptr<VectorEditor> editor;
};

PresetFile::Contents presetWith (const juce::String& name, float cutoff)
{
    VectorProcessor source;
    setPlain (source, "cutoff", cutoff);
    return UserPreset::capture (source, name);
}

float fileValue (const juce::File& file, const juce::String& id)
{
    if (const auto reading = PresetFile::read (file); reading.contents)
        for (const auto& [key, value] : reading.contents->values)
            if (key == id)
                return static_cast<float> (value);
    return std::nanf ("");
}
} // namespace

// Save asks a name, writes every value under it and shows it; a name that is
// taken asks before anything is replaced; a refused name says why and writes nothing.
TEST_F (PresetEditorOnScreen, SaveWritesTheTypedNameAndAsksBeforeReplacing)
{
    mark (processor);
    // The on-screen keyboard had the keys last: typing the name plays no notes.
    click (editor->keyboard);
    ASSERT_TRUE (editor->keyboard.hasKeyboardFocus (false));
    chooseFromMenu (PresetBar::saveItem);
    ASSERT_NE (editor->presetBar.openDialog(), nullptr) << "no name asked";
    type ("Warm Pad\n");
    for (int note = 0; note < 128; ++note)
        EXPECT_FALSE (processor.keyboardState.isNoteOn (1, note)) << note;
    pump (100);
    EXPECT_EQ (editor->presetBar.openDialog(), nullptr);

    const auto file = presets.folder.getChildFile ("Warm Pad.rorora");
    ASSERT_TRUE (file.existsAsFile()) << message();
    const auto reading = PresetFile::read (file);
    ASSERT_TRUE (reading.contents.has_value()) << reading.error;
    EXPECT_EQ (reading.contents->name, "Warm Pad");
    ASSERT_EQ (reading.contents->values.size(), markedValues.size());
    for (const auto& [id, plain] : markedValues)
        EXPECT_NEAR (fileValue (file, id), plain, 1e-4f * std::max (1.0f, std::abs (plain))) << id;
    tick();
    EXPECT_EQ (shownPreset(), "Warm Pad");
    EXPECT_EQ (editor->presetBar.box.getSelectedId(), PresetBar::firstUserId);
    EXPECT_TRUE (message().contains ("Saved")) << message();

    // A change marks it; saving under the same name asks first, and Escape keeps the file.
    setPlain (processor, "cutoff", 2500.0f);
    tick();
    EXPECT_EQ (shownPreset(), "Warm Pad (edited)");
    const auto savedText = file.loadFileAsString();
    chooseFromMenu (PresetBar::saveItem);
    ASSERT_NE (editor->presetBar.openDialog(), nullptr);
    key (XK_Return); // the name offered is the preset's own
    ASSERT_NE (editor->presetBar.openDialog(), nullptr) << "replaced without asking";
    EXPECT_TRUE (editor->presetBar.openDialog()->getName().contains ("Replace"));
    key (XK_Escape);
    pump (100);
    EXPECT_EQ (editor->presetBar.openDialog(), nullptr);
    EXPECT_EQ (file.loadFileAsString(), savedText);
    tick();
    EXPECT_EQ (shownPreset(), "Warm Pad (edited)");

    // Asked again, Return replaces it, and it is intact.
    chooseFromMenu (PresetBar::saveItem);
    key (XK_Return);
    key (XK_Return);
    pump (100);
    EXPECT_NEAR (fileValue (file, "cutoff"), 2500.0f, 0.01f);
    tick();
    EXPECT_EQ (shownPreset(), "Warm Pad");

    // A factory program's name: said, nothing written, nothing changed.
    const auto before = liveValues (processor);
    chooseFromMenu (PresetBar::saveItem);
    type ("Saw Corner\n");
    pump (100);
    EXPECT_EQ (editor->presetBar.openDialog(), nullptr);
    EXPECT_TRUE (message().contains ("factory")) << message();
    EXPECT_EQ (presets.folder.findChildFiles (juce::File::findFiles, true).size(), 1);
    EXPECT_EQ (liveValues (processor), before);
    EXPECT_EQ (processor.userPresetName(), "Warm Pad");
}

// A folder that cannot be made: the message says so, and the sound stays the
// current one, not a preset that was never written.
TEST_F (PresetEditorOnScreen, SaveIntoAFolderThatCannotBeMadeSaysSo)
{
    presets.base.createDirectory();
    const auto blocker = presets.base.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder would be"));
    const ScopedEnvironment unwritable ("RORORA_PRESET_DIR", blocker.getChildFile ("presets").getFullPathName());

    processor.setCurrentProgram (1);
    chooseFromMenu (PresetBar::saveItem);
    type ("Nowhere\n");
    pump (100);
    EXPECT_TRUE (message().startsWith ("Not saved")) << message();
    EXPECT_EQ (editor->presetMessage.findColour (juce::Label::textColourId), qir::ui::mutableTheme().hot);
    EXPECT_FALSE (editor->stateNotice.isVisible());
    EXPECT_TRUE (processor.userPresetName().isEmpty());
    tick();
    EXPECT_EQ (shownPreset(), "Saw Corner");
}

// The step buttons go through the factory programs, then the user's presets,
// round again at either end; a file that does not load is passed over and named.
TEST_F (PresetEditorOnScreen, NextAndPreviousStepThroughFactoryThenUserPresets)
{
    presets.write ("Alpha.rorora", presetWith ("Alpha", 1000.0f));
    presets.write ("Broken.rorora", "QIR RORORA preset\nformat = 1\nname = Broken\ncutoff = 5");
    presets.write ("Chime.rorora", presetWith ("Chime", 3000.0f));
    processor.setCurrentProgram (2);
    tick();

    struct Step
    {
        bool forward;
        const char* shown;
        float cutoff; // 0: a factory program's
    };
    const Step steps[] {
        { true, "Fast Vector", 0.0f }, { true, "Alpha", 1000.0f },  { true, "Chime", 3000.0f },     { true, "Orbit Pad", 0.0f },
        { false, "Chime", 3000.0f },   { false, "Alpha", 1000.0f }, { false, "Fast Vector", 0.0f },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.shown);
        click (step.forward ? static_cast<juce::Component&> (editor->presetBar.next) : editor->presetBar.previous);
        tick();
        EXPECT_EQ (shownPreset(), step.shown);
        const bool user = step.cutoff > 0.0f;
        EXPECT_EQ (processor.userPresetName(), user ? step.shown : "");
        if (user)
            EXPECT_NEAR (livePlain (processor, "cutoff"), step.cutoff, 0.01f);
        else
            EXPECT_EQ (processor.getProgramName (processor.getCurrentProgram()), step.shown);
        // Between Alpha and Chime lies the broken file, either way.
        const bool passedBroken =
            (step.forward && juce::String (step.shown) == "Chime") || (! step.forward && juce::String (step.shown) == "Alpha");
        EXPECT_EQ (message().contains ("Broken.rorora"), passedBroken) << message();
        editor->presetMessage.setVisible (false);
    }

    // A user preset marks its edits as a program does, and stepping away and back drops them.
    click (editor->presetBar.next);
    tick();
    ASSERT_EQ (shownPreset(), "Alpha");
    setPlain (processor, "drive", 0.9f);
    tick();
    EXPECT_EQ (shownPreset(), "Alpha (edited)");
    EXPECT_EQ (editor->presetBar.box.getSelectedId(), 0);

    // A preset saved by someone else a moment ago is the next step.
    presets.write ("Beta.rorora", presetWith ("Beta", 2000.0f));
    click (editor->presetBar.next);
    tick();
    EXPECT_EQ (shownPreset(), "Beta");
}

// Delete asks first; the answer "no" keeps the file, "yes" puts it in the
// trash where there is one and removes it where there is none.
TEST_F (PresetEditorOnScreen, DeleteAsksThenMovesThePresetToTheTrash)
{
    const auto trash = presets.home.getChildFile (".local/share/Trash/files");
    for (const bool hasTrash : { true, false })
    {
        SCOPED_TRACE (hasTrash ? "a trash" : "no trash");
        if (hasTrash)
            ASSERT_TRUE (trash.createDirectory());
        else
            ASSERT_TRUE (presets.home.getChildFile (".local").deleteRecursively());
        const auto file = presets.write ("Doomed.rorora", presetWith ("Doomed", 4321.0f));
        ASSERT_TRUE (processor.loadUserPreset (file).loaded);
        tick();

        chooseFromMenu (PresetBar::deleteItem);
        ASSERT_NE (editor->presetBar.openDialog(), nullptr) << "deleted without asking";
        key (XK_Escape);
        pump (100);
        EXPECT_TRUE (file.existsAsFile());

        chooseFromMenu (PresetBar::deleteItem);
        ASSERT_NE (editor->presetBar.openDialog(), nullptr);
        key (XK_Return);
        pump (100);
        EXPECT_FALSE (file.exists()) << message();
        EXPECT_EQ (trash.getChildFile ("Doomed.rorora").existsAsFile(), hasTrash);
        EXPECT_TRUE (message().contains (hasTrash ? "trash" : "Deleted")) << message();

        // The sound stays; the box no longer lists it, and there is nothing left to delete.
        EXPECT_NEAR (livePlain (processor, "cutoff"), 4321.0f, 0.01f);
        click (editor->presetBar.box);
        EXPECT_NE (openMenu(), nullptr);
        key (XK_Escape);
        pump (100);
        for (const auto& row : boxRows())
            EXPECT_NE (row, "Doomed");
        bool deleteEnabled = true;
        const auto items = editor->presetBar.buildMenu();
        for (juce::PopupMenu::MenuItemIterator it (items); it.next();)
            if (it.getItem().itemID == PresetBar::deleteItem)
                deleteEnabled = it.getItem().isEnabled;
        EXPECT_FALSE (deleteEnabled);
    }
}

// Rename offers the current name, and the typed one replaces it in the file's
// name and its name line, in the same folder; a factory program's is refused.
TEST_F (PresetEditorOnScreen, RenameChangesTheFileAndItsNameLine)
{
    const auto old = presets.write ("Pads/Old Name.rorora", presetWith ("Old Name", 2222.0f));
    ASSERT_TRUE (processor.loadUserPreset (old).loaded);
    tick();

    chooseFromMenu (PresetBar::renameItem);
    ASSERT_NE (editor->presetBar.openDialog(), nullptr);
    EXPECT_EQ (editor->presetBar.openDialog()->getTextEditorContents ("name"), "Old Name");
    type ("Sub Swirl\n");
    pump (100);
    EXPECT_TRUE (message().contains ("factory")) << message();
    EXPECT_TRUE (old.existsAsFile());

    chooseFromMenu (PresetBar::renameItem);
    type ("Brighter\n");
    pump (100);
    const auto renamed = presets.folder.getChildFile ("Pads/Brighter.rorora");
    EXPECT_FALSE (old.exists());
    ASSERT_TRUE (renamed.existsAsFile()) << message();
    EXPECT_EQ (PresetFile::read (renamed).contents->name, "Brighter");
    EXPECT_NEAR (fileValue (renamed, "cutoff"), 2222.0f, 0.01f);
    tick();
    EXPECT_EQ (shownPreset(), "Brighter");
    EXPECT_EQ (processor.userPresetPath(), "Pads/Brighter.rorora");
}

// The box reads the folder each time it opens: a preset another instance saved
// after this editor opened is in it, and picking it loads it.
TEST_F (PresetEditorOnScreen, BoxListsAPresetAnotherInstanceSavedSinceItOpened)
{
    EXPECT_EQ (editor->presetBar.box.getNumItems(), 4);

    VectorProcessor other;
    setPlain (other, "cutoff", 1777.0f);
    const auto target = PresetActions::forName (presets.folder, "From Elsewhere");
    ASSERT_TRUE (target.file.has_value());
    ASSERT_TRUE (PresetActions::save (other, *target.file, "From Elsewhere").ok);

    click (editor->presetBar.box);
    auto* popup = openMenu();
    ASSERT_NE (popup, nullptr) << "the box did not open";
    const std::vector<std::string> expected {
        "# Factory", "Orbit Pad", "Saw Corner", "Sub Swirl", "Fast Vector", "# User", "From Elsewhere"
    };
    EXPECT_EQ (boxRows(), expected);
    ASSERT_EQ (popup->getNumChildComponents(), static_cast<int> (expected.size()));
    click (*popup->getChildComponent (6));
    tick();
    EXPECT_EQ (processor.userPresetName(), "From Elsewhere");
    EXPECT_NEAR (livePlain (processor, "cutoff"), 1777.0f, 0.01f);
    EXPECT_EQ (shownPreset(), "From Elsewhere");
}

// Folders inside the user folder are groups of their own, each under its
// name after the presets at the top; what is no preset is left out. The
// picture of it is the one in docs/presets.png.
TEST_F (PresetEditorOnScreen, BoxGroupsThePresetsByFolder)
{
    presets.write ("Warm Pad.rorora", presetWith ("Warm Pad", 900.0f));
    presets.write ("Glass.rorora", presetWith ("Glass", 6000.0f));
    presets.write ("Bass/Sub Drop.rorora", presetWith ("Sub Drop", 200.0f));
    presets.write ("Pads/Evening.rorora", presetWith ("Evening", 1500.0f));
    presets.write ("Pads/Dark/Deep Water.rorora", presetWith ("Deep Water", 400.0f));
    presets.write ("Pads/readme.txt", "not a preset");
    presets.write (".hidden/Secret.rorora", presetWith ("Secret", 100.0f));
    ASSERT_TRUE (processor.loadUserPreset (presets.folder.getChildFile ("Pads/Evening.rorora")).loaded);

    click (editor->presetBar.box);
    auto* popup = openMenu();
    ASSERT_NE (popup, nullptr) << "the box did not open";
    const std::vector<std::string> expected { "# Factory", "Orbit Pad", "Saw Corner",  "Sub Swirl", "Fast Vector",
                                              "# User",    "Glass",     "Warm Pad",    "# Bass",    "Sub Drop",
                                              "# Pads",    "Evening",   "# Pads/Dark", "Deep Water" };
    EXPECT_EQ (boxRows(), expected);

    // The editor and the open list as the X server shows them.
    pump (300);
    const auto area = editor->getScreenBounds().getUnion (popup->getScreenBounds()).expanded (8);
    const auto shot =
        grabWindow (display.get(), DefaultRootWindow (display.get()), area.getRight(), area.getBottom()).getClippedImage (area);
    ASSERT_TRUE (shot.isValid());
    const auto file = juce::File (RORORA_TEST_OUTPUT_DIR).getChildFile ("presets-popup.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
    std::printf ("Preset list snapshot: %s\n", file.getFullPathName().toRawUTF8());
    key (XK_Escape);
}
