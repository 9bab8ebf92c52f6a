#pragma once

#include "plugin/presets/PresetFile.h"
#include "tools/render/Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace render
{
// What --preset or --preset-file chose: a factory program or a user preset.
struct PresetChoice
{
    std::optional<int> program;
    std::optional<PresetFile::Contents> preset;
    juce::File file;         // the user preset's
    juce::StringArray notes; // what its file did not give as it is (a later format)
    juce::String error;      // neither: why
};

// A factory program's name or index first, then the user preset of that name
// in the shared preset folder.
PresetChoice choosePreset (juce::AudioPluginInstance& instance, const juce::String& nameOrIndex);

// Any preset file, wherever it is.
PresetChoice readPresetFile (const juce::File& file);

// Every parameter's value from a user preset, as the plug-in's own loading
// plans it: a complete preset sets them all. An ID the file lacks takes its
// default; a value outside its range, the nearest end; an ID no parameter has
// is left out. Each is noted.
struct PresetPlan
{
    std::vector<PlainSetting> settings;
    juce::StringArray notes;
};
PresetPlan planPreset (const std::vector<ParameterInfo>& parameters, const PresetFile::Contents& preset);

// Plans and sets them through the host; returns the plan's notes.
juce::StringArray applyPreset (juce::AudioPluginInstance& instance, const PresetFile::Contents& preset);

// The sound a state saved by saveState holds, every parameter's plain value,
// as a preset of that name; empty, with why, when the state lacks one.
std::optional<PresetFile::Contents> presetOfState (const juce::MemoryBlock& state, const juce::String& name, juce::String& error);

// What --list shows of the user presets: the folder, then each by group.
juce::String describeUserPresets (juce::AudioPluginInstance& instance);
} // namespace render
