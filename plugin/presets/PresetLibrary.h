#pragma once

#include "plugin/presets/PresetFile.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The user's presets: one file each in one folder that the VST3, the LV2, the
// Standalone app and rorora-render share, subfolders as groups. Nothing is
// cached: every list is read from the folder, so a preset another instance
// saved a moment ago is there.
namespace PresetLibrary
{
// Where the files live: RORORA_PRESET_DIR when set to an absolute path, else
// the platform's place for a user's audio presets.
juce::File folder();

struct Entry
{
    juce::String name;  // as the file names itself, else its file name
    juce::String group; // its subfolder, "/" between levels; empty at the top
    juce::File file;
};

// Every preset file below the folder, by group (the top first) then by name.
// Hidden files, and what lies deeper or beyond the limits, are left out.
std::vector<Entry> list (const juce::File& root);

// The first preset of that name (the top level before the groups); the
// comparison ignores case, as the box's readers do.
std::optional<Entry> find (const juce::File& root, const juce::String& name);

// The file's place below the folder, "/" between levels, for a saved state.
juce::String relativePath (const juce::File& root, const juce::File& file);
// A path from a saved state back to a file, if it stays below the folder.
std::optional<juce::File> resolve (const juce::File& root, const juce::String& relative);

// True for the factory programs' names: a user preset cannot take one.
bool isFactoryName (const juce::String& name);

// Where a preset of this name goes in a group's folder; empty when the name
// leaves no file name, or names a factory program.
std::optional<juce::File> fileFor (const juce::File& root, const juce::String& group, const juce::String& name, juce::String& error);
} // namespace PresetLibrary
