/*
 * Turns preset-menu requests into file operations on the preset folder. A for... step picks and
 * checks a target file without writing anything, and the matching action then writes, renames,
 * deletes, imports or exports, returning an Outcome with a message for the musician. Targets come
 * first so the caller can ask before replacing the preset named in Target::replaces. Writes go
 * through PresetFile::writeAtomically, and the processor learns of a new current preset only after
 * a write succeeds.
 */
#include "plugin/editor/PresetActions.h"

namespace PresetActions
{
namespace
{
juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

Outcome failed (const juce::String& why) { return { false, why, {} }; }

// The group a file lies in, as PresetLibrary names groups.
juce::String groupOf (const juce::File& root, const juce::File& file)
{
    const auto dir = file.getParentDirectory();
    // A file directly in the root has the empty group; one deeper gets its folder's path relative
    // to the root.
    return dir == root ? juce::String() : PresetLibrary::relativePath (root, dir);
}

// The name of the preset a file holds, for "it would replace ...".
juce::String nameIn (const juce::File& file)
{
    if (const auto reading = PresetFile::read (file); reading.contents)
        return reading.contents->name;
    // An unreadable file is named by its file name, so the replace question still names something.
    return file.getFileName();
}

Target refused (const juce::String& why)
{
    Target target;
    target.error = why;
    return target;
}
} // namespace

Target forName (const juce::File& root, const juce::String& name, const std::optional<juce::File>& current)
{
    const auto clean = PresetFile::cleanName (name);
    if (clean.isEmpty())
        return refused ("A preset needs a name.");
    if (PresetLibrary::isFactoryName (clean))
        return refused (quoted (clean) + " is a factory program's name: choose another.");

    Target target;
    // The current preset is tried first, with its stored name compared ignoring case. Saving "pad"
    // while "Pad" is current therefore keeps that preset's file and still reports it as replaced.
    if (current && current->existsAsFile())
        if (const auto currentName = nameIn (*current); currentName.equalsIgnoreCase (clean))
        {
            target.file = current;
            target.replaces = currentName;
            return target;
        }
    if (const auto existing = PresetLibrary::find (root, clean))
    {
        target.file = existing->file;
        target.replaces = existing->name;
        return target;
    }
    juce::String error;
    // A new name goes to the top of the folder (the empty group); fileFor fills error when it can
    // give no file.
    target.file = PresetLibrary::fileFor (root, {}, clean, error);
    if (! target.file)
        return refused ("Cannot save " + quoted (clean) + ": " + error + ".");
    // Two names can make one file name ("A/B" and "A_B").
    if (target.file->exists())
        target.replaces = nameIn (*target.file);
    return target;
}

Outcome save (VectorProcessor& processor, const juce::File& target, const juce::String& name)
{
    const auto contents = UserPreset::capture (processor, name);
    // The processor is told of the save only after the write succeeds, so a failed write leaves
    // the current preset as it was.
    if (juce::String error; ! PresetFile::writeAtomically (target, PresetFile::write (contents), error))
        return failed ("Not saved: " + error + ".");
    processor.savedAsUserPreset (contents, target);
    return { true, "Saved " + quoted (contents.name) + ".", target };
}

std::optional<juce::File> currentFile (const VectorProcessor& processor, const juce::File& root)
{
    // With no user-preset name there is no user file to act on.
    if (processor.userPresetName().isEmpty())
        return std::nullopt;
    if (const auto file = PresetLibrary::resolve (root, processor.userPresetPath()); file && file->existsAsFile())
        return file;
    return std::nullopt;
}

Target forRename (const juce::File& root, const juce::File& file, const juce::String& newName)
{
    const auto clean = PresetFile::cleanName (newName);
    if (clean.isEmpty())
        return refused ("A preset needs a name.");
    if (PresetLibrary::isFactoryName (clean))
        return refused (quoted (clean) + " is a factory program's name: choose another.");
    // Finding the same file is allowed, so a change of case alone, or renaming to the present
    // name, passes.
    if (const auto existing = PresetLibrary::find (root, clean); existing && existing->file != file)
        return refused ("There is already a preset named " + quoted (existing->name) + ".");

    Target target;
    // The new file stays in the old one's group; fileFor writes its reason into target.error.
    target.file = PresetLibrary::fileFor (root, groupOf (root, file), clean, target.error);
    if (! target.file)
        return refused ("Cannot rename to " + quoted (clean) + ": " + target.error + ".");
    // A different file that already has that file name is refused rather than replaced.
    if (target.file->exists() && *target.file != file)
        return refused ("Another preset's file has that name: " + target.file->getFileName() + ".");
    return target;
}

Outcome rename (VectorProcessor& processor, const juce::File& root, const juce::File& file, const juce::File& target,
                const juce::String& newName)
{
    // The file as it is now, values and all: only its name changes.
    auto reading = PresetFile::read (file);
    if (! reading.contents)
        return failed ("Not renamed: " + reading.error + ".");
    const auto oldName = reading.contents->name;
    reading.contents->name = PresetFile::cleanName (newName);
    // The new file is written before the old one is removed, so a failed write leaves the old
    // preset intact.
    if (juce::String error; ! PresetFile::writeAtomically (target, PresetFile::write (*reading.contents), error))
        return failed ("Not renamed: " + error + ".");

    // This is worked out before the old file is deleted. currentFile needs the old file to exist,
    // so once it is gone it could no longer match.
    const bool wasCurrent = currentFile (processor, root) == std::optional<juce::File> (file);
    juce::String message = "Renamed " + quoted (oldName) + " to " + quoted (reading.contents->name) + ".";
    // A file name that only changed case is the same file where names ignore case.
    if (target != file && ! file.deleteFile())
        message << " The old file could not be removed: " << file.getFullPathName();
    // The processor is pointed at the new file only when the renamed preset was the current one.
    if (wasCurrent)
        processor.savedAsUserPreset (*reading.contents, target);
    return { true, message, target };
}

Outcome remove (const juce::File& file)
{
    if (! file.existsAsFile())
        return failed ("Not deleted: " + file.getFileName() + " is not there any more.");
    const auto name = nameIn (file);
    // Moving to the trash counts as success only when the file is gone afterwards; otherwise plain
    // deletion is tried.
    if (file.moveToTrash() && ! file.exists())
        return { true, "Moved " + quoted (name) + " to the trash.", file };
    if (file.deleteFile())
        return { true, "Deleted " + quoted (name) + ".", file };
    return failed ("Cannot delete " + file.getFullPathName() + ".");
}

Import readForImport (const juce::File& root, const juce::File& source)
{
    Import result;
    const auto reading = PresetFile::read (source);
    if (! reading.contents)
    {
        result.error = "Not imported: " + reading.error + ".";
        return result;
    }
    // No current file is passed, so the name is matched through the library alone; a clash fills
    // target.replaces for the caller to confirm.
    result.target = forName (root, reading.contents->name);
    if (! result.target.file)
    {
        result.error = "Not imported: " + result.target.error;
        return result;
    }
    result.contents = reading.contents;
    result.notes = reading.notes;
    return result;
}

Outcome import (VectorProcessor& processor, const Import& import)
{
    if (! import.contents || ! import.target.file)
        return failed (import.error);
    const auto& target = *import.target.file;
    if (juce::String error; ! PresetFile::writeAtomically (target, PresetFile::write (*import.contents), error))
        return failed ("Not imported: " + error + ".");

    const auto loaded = processor.loadUserPreset (target);
    auto message = "Imported " + quoted (import.contents->name) + ".";
    // Notes from reading and any message from loading follow the main sentence, joined with "; ".
    // For example, notes {"a"} and a load message "b" give: Imported "X". a; b
    juce::StringArray notes (import.notes);
    if (loaded.message.isNotEmpty())
        notes.add (loaded.message);
    if (! notes.isEmpty())
        message << " " << notes.joinIntoString ("; ");
    return { true, message, target };
}

Outcome exportTo (VectorProcessor& processor, const juce::File& chosen)
{
    auto file = chosen;
    if (! file.hasFileExtension (PresetFile::extension))
    {
        file = file.withFileExtension (PresetFile::extension);
        // The file dialog asked about the name as typed, not this one.
        if (file.exists())
            return failed ("Not exported: " + file.getFullPathName() + " is there already; choose it to replace it.");
    }
    // The preset's name comes from the file name as cleaned; a name that cleans to nothing becomes
    // "Exported".
    auto name = PresetFile::cleanName (file.getFileNameWithoutExtension());
    if (name.isEmpty())
        name = "Exported";
    // So that it can be imported again, where a factory name is refused.
    if (PresetLibrary::isFactoryName (name))
        name << " (copy)";

    if (juce::String error; ! PresetFile::writeAtomically (file, PresetFile::write (UserPreset::capture (processor, name)), error))
        return failed ("Not exported: " + error + ".");
    return { true, "Exported " + quoted (name) + " to " + file.getFullPathName() + ".", file };
}

Outcome revealFolder (const juce::File& root, const std::function<bool (const juce::File&)>& open)
{
    if (const auto made = root.createDirectory(); made.failed())
        return failed ("Cannot make the preset folder " + root.getFullPathName() + " (" + made.getErrorMessage() + ").");
    // A missing opener counts as a failure, as does one that returns false; the folder has been
    // created either way.
    if (open == nullptr || ! open (root))
        return failed ("Cannot open the preset folder: it is " + root.getFullPathName() + ".");
    return { true, "Your presets are in " + root.getFullPathName() + ".", root };
}
} // namespace PresetActions
