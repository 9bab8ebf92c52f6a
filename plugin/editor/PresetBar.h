#pragma once

#include "plugin/PluginProcessor.h"
#include "plugin/editor/IconButton.h"
#include "plugin/editor/PresetActions.h"
#include "plugin/presets/PresetLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The preset box: its list is read from the folder each time it opens, so a
// preset another instance saved a moment ago is in it.
class PresetBox : public juce::ComboBox
{
public:
    std::function<void()> onOpen;
    void showPopup() override;
};

// The factory programs and the user's presets: the box, a step back and on
// through both, and the menu that saves, renames, deletes, imports, exports
// and shows the folder. Every dialog is a child of the editor, answered
// through a callback: nothing here waits in a loop of its own.
class PresetBar : public juce::Component, private juce::FocusChangeListener
{
public:
    explicit PresetBar (VectorProcessor& processor);
    ~PresetBar() override;

    void resized() override;

    // Reads the folder again and rebuilds the box's list.
    void refresh();
    // The current program or user preset, marked " (edited)" while a value differs from it.
    void showCurrent();
    // Factory programs first, then the user's presets, round again at either end.
    void step (int delta);

    enum MenuItem { saveItem = 1, renameItem, deleteItem, importItem, exportItem, revealItem };
    juce::PopupMenu buildMenu();
    void runMenuItem (int item);

    void askToSave();
    void askToRename();
    void askToDelete();
    void chooseFileToImport();
    void chooseFileToExport();
    // What the file dialogs hand on.
    void importFrom (const juce::File& source);
    void exportTo (const juce::File& target);
    void revealFolder();

    // The dialog waiting for an answer, if any.
    juce::AlertWindow* openDialog() const { return dialog.get(); }

    // Where messages go: what a command did, or why it did nothing.
    std::function<void (const juce::String& text, bool isError)> onMessage;
    // Opens a folder in the platform's file manager.
    std::function<bool (const juce::File&)> openFolder;

    // User presets' IDs in the box start here; a program's is its index + 1.
    static constexpr int firstUserId = 1001;

    IconButton previous { "Previous preset", IconButton::Icon::previous };
    PresetBox box;
    IconButton next { "Next preset", IconButton::Icon::next };
    IconButton menuButton { "Preset menu", IconButton::Icon::menu };

private:
    VectorProcessor& processor;
    juce::File root;
    std::vector<PresetLibrary::Entry> userPresets;
    std::unique_ptr<juce::AlertWindow> dialog;
    std::unique_ptr<juce::FileChooser> chooser;

    int currentIndex() const;
    void say (const juce::String& text, bool isError);
    void tell (const PresetActions::Outcome& outcome);

    void showDialog (std::unique_ptr<juce::AlertWindow> window, std::function<void (int, juce::AlertWindow&)> then);
    // Keys typed while a dialog is open are the dialog's.
    void globalFocusChanged (juce::Component* focused) override;
    void focusDialog();
    void confirm (const juce::String& title, const juce::String& question, const juce::String& action, std::function<void()> then);
    void askName (const juce::String& title, const juce::String& question, const juce::String& action, const juce::String& suggestion,
                  std::function<void (const juce::String&)> then);

    void saveAs (const juce::String& name);
    void renameTo (const juce::File& file, const juce::String& name);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
