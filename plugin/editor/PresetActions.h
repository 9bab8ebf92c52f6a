#pragma once

#include "plugin/PluginProcessor.h"
#include "plugin/presets/PresetLibrary.h"

#include <functional>
#include <optional>

// What the preset menu does to the files, apart from the dialogs that ask
// first. Each says what it did or why not; one that fails leaves the sound and
// the folder as they were. Nothing is written outside the folder but an export
// to the file the musician chose.
namespace PresetActions
{
struct Outcome
{
    bool ok = false;
    juce::String message; // why not, or what there is to know about what it did
    juce::File file;
};

// Where a preset would be written, and which preset it would replace.
struct Target
{
    std::optional<juce::File> file; // none: error says why
    juce::String error;
    juce::String replaces; // the name of the preset that file holds now, if any
};

// A name a preset has already goes to that preset's file, wherever it is (the
// current preset's first, when it has that name); a new one to the top of the folder.
Target forName (const juce::File& root, const juce::String& name, const std::optional<juce::File>& current = {});
// The sound as it is, under that name; it becomes the current preset.
Outcome save (VectorProcessor& processor, const juce::File& target, const juce::String& name);

// The current user preset's file, while it is there.
std::optional<juce::File> currentFile (const VectorProcessor& processor, const juce::File& root);
// A new name stays in the same folder and never takes another preset's name or file.
Target forRename (const juce::File& root, const juce::File& file, const juce::String& newName);
Outcome rename (VectorProcessor& processor, const juce::File& root, const juce::File& file, const juce::File& target,
                const juce::String& newName);

// To the trash where the system has one, else deleted.
Outcome remove (const juce::File& file);

// A preset file from anywhere, read as any preset is, to be written into the
// folder under the name it carries.
struct Import
{
    std::optional<PresetFile::Contents> contents; // none: error says why
    juce::String error;
    juce::StringArray notes;
    Target target;
};
Import readForImport (const juce::File& root, const juce::File& source);
// Writes it (as this release writes presets, nothing of the source copied
// verbatim), then loads it.
Outcome import (VectorProcessor& processor, const Import& import);

// The sound as it is, to a file the musician chose, named after that file.
Outcome exportTo (VectorProcessor& processor, const juce::File& chosen);

// Makes the folder if need be and hands it to open (the platform's file manager).
Outcome revealFolder (const juce::File& root, const std::function<bool (const juce::File&)>& open);
} // namespace PresetActions
