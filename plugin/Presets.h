#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace Presets
{
// A partial preset: only the listed parameters change when it is applied.
struct Preset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;
};

const std::vector<Preset>& getFactoryPresets();
} // namespace Presets
