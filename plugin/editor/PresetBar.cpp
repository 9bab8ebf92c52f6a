/*
 * Drives the preset strip: two step buttons, a combo box listing factory programs and the user
 * folder's presets, and a menu of file actions. showCurrent maps the processor's current preset to
 * an item id or, when edited or not listed, to free text. File actions go through PresetActions;
 * those needing a name or a confirmation open an AlertWindow inside the editor, held in dialog,
 * whose answer callback runs the next step. Asynchronous callbacks hold SafePointers so they do
 * nothing once the bar is gone.
 */
#include "plugin/editor/PresetBar.h"
#include "plugin/Presets.h"
#include "lib/ui/Theme.h"

namespace
{
juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

int factoryCount() { return static_cast<int> (Presets::getFactoryPresets().size()); }

juce::File documents() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }
} // namespace

void PresetBox::showPopup()
{
    // This runs before the list opens, and the constructor sets it to refresh, so the list is
    // rebuilt from the folder each time it drops down.
    if (onOpen != nullptr)
        onOpen();
    juce::ComboBox::showPopup();
}

PresetBar::PresetBar (VectorProcessor& p) : processor (p)
{
    // A click here leaves the keyboard focus where it was; the box takes none
    // at all, so arrow keys cannot show a preset in it that is not loaded.
    for (auto* child : std::initializer_list<juce::Component*> { &previous, &box, &next, &menuButton })
    {
        child->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (child);
    }
    box.setWantsKeyboardFocus (false);

    box.onOpen = [this] { refresh(); };
    previous.onClick = [this] { step (-1); };
    next.onClick = [this] { step (1); };
    menuButton.onClick = [this] {
        auto menu = buildMenu();
        menu.setLookAndFeel (&getLookAndFeel());
        // The menu runs asynchronously. The SafePointer makes a choice that arrives after the bar
        // is destroyed do nothing, and the 0 from a dismissed menu falls to runMenuItem's default.
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                            [safe = juce::Component::SafePointer<PresetBar> (this)] (int item) {
                                if (safe != nullptr)
                                    safe->runMenuItem (item);
                            });
    };
    // A replaceable opener handed to PresetActions::revealFolder; the default asks the system to
    // open the folder.
    openFolder = [] (const juce::File& folder) { return folder.startAsProcess(); };

    refresh();
}

PresetBar::~PresetBar()
{
    // showDialog registers the bar as a focus listener; the listener is removed here as well as
    // when a dialog is answered.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    // Its callback finds this gone and does nothing.
    dialog.reset();
}

void PresetBar::resized()
{
    auto area = getLocalBounds();
    // Left to right: previous 24 px, a 2 px gap, the box, 2 px, next 24 px, 4 px, then the menu
    // button 28 px. At 300 px wide the box gets 300 - 84 = 216 px.
    previous.setBounds (area.removeFromLeft (24));
    area.removeFromLeft (2);
    menuButton.setBounds (area.removeFromRight (28));
    area.removeFromRight (4);
    next.setBounds (area.removeFromRight (24));
    area.removeFromRight (2);
    box.setBounds (area);
}

void PresetBar::refresh()
{
    // The folder and list are reread each time, so presets added or removed outside the plugin
    // show up.
    root = PresetLibrary::folder();
    userPresets = PresetLibrary::list (root);

    // Cleared without notification, so emptying the box triggers nothing.
    box.clear (juce::dontSendNotification);
    auto& menu = *box.getRootMenu();
    const juce::Component::SafePointer<PresetBar> safe (this);

    // Every pick applies its preset, the current one included: picking it
    // again is how a musician drops the edits. The box itself only shows.
    menu.addSectionHeader ("Factory");
    const auto& programs = Presets::getFactoryPresets();
    for (int i = 0; i < factoryCount(); ++i)
        menu.addItem (juce::PopupMenu::Item (programs[static_cast<size_t> (i)].name).setID (i + 1).setAction ([safe, i] {
            if (safe != nullptr)
            {
                safe->processor.chooseProgram (i);
                safe->showCurrent();
            }
        }));

    menu.addSectionHeader (userPresets.empty() ? "User (none saved yet)" : "User");
    juce::String group;
    // A header is added whenever an entry's group differs from the one before. The loop starts
    // from the empty group, so entries at the top of the folder get no extra header.
    for (size_t k = 0; k < userPresets.size(); ++k)
    {
        const auto& entry = userPresets[k];
        // Each folder inside the user folder is a section of its own.
        if (entry.group != group)
            menu.addSectionHeader (group = entry.group);
        // User entry k gets id firstUserId + k. Its action loads the captured file and reports any
        // message, as an error only when the load failed.
        menu.addItem (juce::PopupMenu::Item (entry.name).setID (firstUserId + static_cast<int> (k)).setAction ([safe, file = entry.file] {
            if (safe == nullptr)
                return;
            const auto loaded = safe->processor.loadUserPreset (file);
            if (loaded.message.isNotEmpty())
                safe->say (loaded.message, ! loaded.loaded);
            safe->showCurrent();
        }));
    }
    showCurrent();
}

int PresetBar::currentIndex() const
{
    // With no user-preset name, the factory program index is current. A user preset is found by
    // comparing its stored relative path with each listed file's; -1 means it is not in the list.
    if (processor.userPresetName().isEmpty())
        return processor.getCurrentProgram();
    const auto path = processor.userPresetPath();
    for (size_t k = 0; k < userPresets.size(); ++k)
        if (PresetLibrary::relativePath (root, userPresets[k].file) == path)
            return factoryCount() + static_cast<int> (k);
    return -1;
}

void PresetBar::showCurrent()
{
    const auto userName = processor.userPresetName();
    const bool intact = userName.isEmpty() ? processor.currentProgramIsIntact() : processor.userPresetIsIntact();
    const int index = currentIndex();
    // Maps the index to an item id the same way refresh assigns ids: factory index i is id i + 1,
    // user index factoryCount() + k is firstUserId + k, and -1 is 0, meaning no item.
    const int id = index < 0 ? 0 : index < factoryCount() ? index + 1 : firstUserId + index - factoryCount();

    if (intact && id != 0)
    {
        // Set only when different, and without notification, so showing never applies a preset.
        if (box.getSelectedId() != id)
            box.setSelectedId (id, juce::dontSendNotification);
        return;
    }
    // A text that names no item: the box selects nothing, so it ticks no
    // entry as if it were loaded.
    const auto name = userName.isNotEmpty() ? userName : processor.getProgramName (processor.getCurrentProgram());
    // An edited sound shows its name plus " (edited)". An unedited user preset missing from the
    // list lands here with id 0 and shows its bare name.
    const auto text = intact ? name : name + " (edited)";
    if (box.getSelectedId() != 0 || box.getText() != text)
        box.setText (text, juce::dontSendNotification);
}

void PresetBar::step (int delta)
{
    // The folder is reread first so stepping walks the list as it is on disk.
    refresh();
    const int total = factoryCount() + static_cast<int> (userPresets.size());
    int at = currentIndex();
    if (at < 0) // a user preset no longer in the folder: start from either end
        at = delta > 0 ? -1 : total;

    // A file that does not load is passed over and named, not stopped at.
    juce::StringArray skipped, notes;
    // There are at most total tries, one lap, so the loop ends even when every user file fails to
    // load.
    for (int tried = 0; tried < total; ++tried)
    {
        // Wraps both ways: with total 10, 9 + 1 gives 0, and 0 - 1 gives (-1 % 10 + 10) % 10 = 9.
        at = ((at + delta) % total + total) % total;
        if (at < factoryCount())
        {
            processor.chooseProgram (at);
            break;
        }
        const auto loaded = processor.loadUserPreset (userPresets[static_cast<size_t> (at - factoryCount())].file);
        if (loaded.loaded)
        {
            if (loaded.message.isNotEmpty())
                notes.add (loaded.message);
            break;
        }
        skipped.add ("passed over " + loaded.message);
    }
    skipped.addArray (notes);
    if (! skipped.isEmpty())
        say (skipped.joinIntoString ("; "), skipped.size() > notes.size());
    showCurrent();
}

juce::PopupMenu PresetBar::buildMenu()
{
    root = PresetLibrary::folder();
    const auto current = PresetActions::currentFile (processor, root);
    const auto name = processor.userPresetName();

    juce::PopupMenu menu;
    menu.addItem (saveItem, "Save as...");
    // Rename and delete are enabled only while the current user preset's file exists.
    menu.addItem (renameItem, current ? "Rename " + quoted (name) + "..." : juce::String ("Rename..."), current.has_value());
    menu.addItem (deleteItem, current ? "Delete " + quoted (name) + "..." : juce::String ("Delete..."), current.has_value());
    menu.addSeparator();
    menu.addItem (importItem, "Import preset file...");
    menu.addItem (exportItem, "Export sound to file...");
    menu.addSeparator();
    menu.addItem (revealItem, "Show preset folder");
    return menu;
}

void PresetBar::runMenuItem (int item)
{
    switch (item)
    {
        case saveItem: askToSave(); break;
        case renameItem: askToRename(); break;
        case deleteItem: askToDelete(); break;
        case importItem: chooseFileToImport(); break;
        case exportItem: chooseFileToExport(); break;
        case revealItem: revealFolder(); break;
        default: break; // dismissed
    }
}

void PresetBar::say (const juce::String& text, bool isError)
{
    if (onMessage != nullptr)
        onMessage (text, isError);
}

void PresetBar::tell (const PresetActions::Outcome& outcome) { say (outcome.message, ! outcome.ok); }

//==============================================================================
void PresetBar::showDialog (std::unique_ptr<juce::AlertWindow> window, std::function<void (int, juce::AlertWindow&)> then)
{
    // Inside the editor, over its controls: no window of its own for a host to
    // hide behind its own, and it closes with the editor.
    auto* parent = getParentComponent() != nullptr ? getParentComponent() : this;
    // The bar owns the window; enterModalState below is told not to delete it on dismissal.
    dialog = std::move (window);

    const auto& t = qir::ui::mutableTheme();
    dialog->setColour (juce::AlertWindow::backgroundColourId, t.panel);
    dialog->setColour (juce::AlertWindow::textColourId, t.text);
    dialog->setColour (juce::AlertWindow::outlineColourId, t.outline);
    parent->addChildComponent (*dialog);
    dialog->sendLookAndFeelChange();
    dialog->setCentrePosition (parent->getLocalBounds().getCentre());
    dialog->setVisible (true);

    const juce::Component::SafePointer<PresetBar> safe (this);
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe, then] (int result) {
                                 // A destroyed bar, or one whose dialog has already been taken,
                                 // ignores the answer.
                                 if (safe == nullptr || safe->dialog == nullptr)
                                     return;
                                 juce::Desktop::getInstance().removeFocusChangeListener (safe.getComponent());
                                 // Kept to the end of the answer, which may open the next dialog.
                                 const auto answered = std::move (safe->dialog);
                                 then (result, *answered);
                             }),
                             false);
    // Listening from here on lets globalFocusChanged pull focus back into the dialog until it is
    // answered.
    juce::Desktop::getInstance().addFocusChangeListener (this);
    focusDialog();
}

void PresetBar::focusDialog()
{
    if (dialog == nullptr)
        return;
    if (auto* name = dialog->getTextEditor ("name"))
        name->grabKeyboardFocus();
    else
        dialog->grabKeyboardFocus(); // its first button
}

// The window regaining the focus from a closing popup menu hands it back to
// what had it before the dialog opened: the dialog takes it again. Focus
// leaving for another window is left alone.
void PresetBar::globalFocusChanged (juce::Component* focused)
{
    // Nothing is done when no dialog is open, when nothing has focus, or when focus is already
    // inside the dialog.
    if (dialog == nullptr || focused == nullptr || dialog.get() == focused || dialog->isParentOf (focused))
        return;
    if (auto* top = getTopLevelComponent(); top == focused || top->isParentOf (focused))
        focusDialog();
}

void PresetBar::confirm (const juce::String& title, const juce::String& question, const juce::String& action, std::function<void()> then)
{
    auto window = std::make_unique<juce::AlertWindow> (title, question, juce::MessageBoxIconType::QuestionIcon);
    // Return picks the action (result 1) and Escape cancels (result 0); then runs only for 1.
    window->addButton (action, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    showDialog (std::move (window), [then] (int result, juce::AlertWindow&) {
        if (result == 1)
            then();
    });
}

void PresetBar::askName (const juce::String& title, const juce::String& question, const juce::String& action,
                         const juce::String& suggestion, std::function<void (const juce::String&)> then)
{
    auto window = std::make_unique<juce::AlertWindow> (title, question, juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", suggestion);
    if (auto* editor = window->getTextEditor ("name"))
    {
        const auto& t = qir::ui::mutableTheme();
        editor->setColour (juce::TextEditor::backgroundColourId, t.background);
        editor->setColour (juce::TextEditor::textColourId, t.text);
        editor->setColour (juce::TextEditor::outlineColourId, t.outline);
        editor->setColour (juce::TextEditor::focusedOutlineColourId, t.accent);
        // Typing stops at the longest name a preset takes.
        editor->setInputRestrictions (PresetFile::maxNameLength);
        // Return in the box answers as the first button does.
        editor->onReturnKey = [w = window.get()] { w->exitModalState (1); };
    }
    window->addButton (action, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The name is read from the answered window, which the callback keeps alive until then
    // returns.
    showDialog (std::move (window), [then] (int result, juce::AlertWindow& answered) {
        if (result == 1)
            then (answered.getTextEditorContents ("name"));
    });
}

//==============================================================================
void PresetBar::askToSave()
{
    askName ("Save preset", "A name for the sound as it is now:", "Save", processor.userPresetName(),
             [this] (const juce::String& name) { saveAs (name); });
}

void PresetBar::saveAs (const juce::String& name)
{
    root = PresetLibrary::folder();
    // Passing the current file lets a save under the current preset's own name go to its file;
    // forName finds that file first, and the musician is asked before it is replaced.
    const auto target = PresetActions::forName (root, name, PresetActions::currentFile (processor, root));
    if (! target.file)
        return say (target.error, true);

    // The file and name are copied so the write can run later from the confirmation's callback.
    const auto write = [this, file = *target.file, name] {
        tell (PresetActions::save (processor, file, name));
        refresh();
    };
    // A name no preset holds is written at once; a name already held asks first.
    if (target.replaces.isEmpty())
        return write();
    confirm ("Replace preset", "There is a preset named " + quoted (target.replaces) + " already. Replace it with the sound as it is now?",
             "Replace", write);
}

void PresetBar::askToRename()
{
    root = PresetLibrary::folder();
    const auto file = PresetActions::currentFile (processor, root);
    if (! file)
        return say ("No user preset to rename: save the sound first.", true);
    // The file is taken now, so the rename acts on the preset that was current when the dialog
    // opened.
    askName ("Rename preset", "A new name for " + quoted (processor.userPresetName()) + ":", "Rename", processor.userPresetName(),
             [this, presetFile = *file] (const juce::String& name) { renameTo (presetFile, name); });
}

void PresetBar::renameTo (const juce::File& file, const juce::String& name)
{
    root = PresetLibrary::folder();
    const auto target = PresetActions::forRename (root, file, name);
    if (! target.file)
        return say (target.error, true);
    tell (PresetActions::rename (processor, root, file, *target.file, name));
    refresh();
}

void PresetBar::askToDelete()
{
    root = PresetLibrary::folder();
    const auto file = PresetActions::currentFile (processor, root);
    if (! file)
        return say ("No user preset to delete.", true);
    confirm ("Delete preset",
             "Delete " + quoted (processor.userPresetName())
                 + "? Its file goes to the trash where this system has one. The sound stays as it is.",
             "Delete", [this, presetFile = *file] {
                 tell (PresetActions::remove (presetFile));
                 refresh();
             });
}

void PresetBar::chooseFileToImport()
{
    // The chooser is a member so it outlives this call while it runs asynchronously; a cancelled
    // choice gives an empty File and does nothing.
    chooser = std::make_unique<juce::FileChooser> ("Import a preset file", documents(), juce::String ("*") + PresetFile::extension);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<PresetBar> (this)] (const juce::FileChooser& chosen) {
                              if (safe != nullptr && chosen.getResult() != juce::File())
                                  safe->importFrom (chosen.getResult());
                          });
}

void PresetBar::importFrom (const juce::File& source)
{
    root = PresetLibrary::folder();
    const auto import = PresetActions::readForImport (root, source);
    if (! import.contents)
        return say (import.error, true);

    const auto write = [this, import] {
        tell (PresetActions::import (processor, import));
        refresh();
    };
    // No confirmation is asked when nothing would be replaced, or when the chosen file is already
    // the one it would be written to.
    if (import.target.replaces.isEmpty() || *import.target.file == source)
        return write();
    confirm ("Replace preset", "There is a preset named " + quoted (import.target.replaces) + " already. Replace it with the imported one?",
             "Replace", write);
}

void PresetBar::chooseFileToExport()
{
    // The suggested file name comes from the current user preset, or "My sound" when there is none
    // or it yields an empty file name.
    auto name = PresetFile::safeFileName (processor.userPresetName());
    if (name.isEmpty())
        name = "My sound";
    chooser = std::make_unique<juce::FileChooser> ("Export the sound to a file", documents().getChildFile (name + PresetFile::extension),
                                                   juce::String ("*") + PresetFile::extension);
    // The overwrite warning covers only the name as typed; PresetActions::exportTo refuses when
    // adding the extension lands on an existing file.
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe = juce::Component::SafePointer<PresetBar> (this)] (const juce::FileChooser& chosen) {
                              if (safe != nullptr && chosen.getResult() != juce::File())
                                  safe->exportTo (chosen.getResult());
                          });
}

void PresetBar::exportTo (const juce::File& target) { tell (PresetActions::exportTo (processor, target)); }

void PresetBar::revealFolder()
{
    root = PresetLibrary::folder();
    // Both the success and failure messages name the folder's path.
    tell (PresetActions::revealFolder (root, openFolder));
}
