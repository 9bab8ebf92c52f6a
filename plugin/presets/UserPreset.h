#pragma once

#include "plugin/presets/PresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>
#include <utility>
#include <vector>

// Between a preset file and the eleven parameters, and which user preset the
// values came from.
namespace UserPreset
{
// Every parameter's value from a preset, normalised: a complete preset sets
// them all. An ID the file lacks takes its default; a value outside its range,
// the nearest end; an ID no parameter has is left out. Each is noted.
struct Plan
{
    std::vector<std::pair<juce::RangedAudioParameter*, float>> values;
    juce::StringArray notes;
};
Plan plan (juce::AudioProcessor& processor, const PresetFile::Contents& contents);

// The sound as it is, every value plain, under a name.
PresetFile::Contents capture (juce::AudioProcessor& processor, const juce::String& name);

// The user preset last loaded, or none; any thread but the audio thread.
class Current
{
public:
    void set (const juce::String& name, const juce::String& path, const Plan& plan);
    // Named only (a restored state whose file is gone or changed): never "edited".
    void setNameOnly (const juce::String& name, const juce::String& path);
    void clear();

    juce::String name() const;
    juce::String path() const;
    // True while every value is the preset's (within a host's rounding).
    bool isIntact() const;

private:
    mutable std::mutex lock;
    juce::String presetName, presetPath;
    std::vector<std::pair<juce::RangedAudioParameter*, float>> values;
};
} // namespace UserPreset
