/*
 * Applies and records user presets on an audio processor. plan() matches a file's values to the
 * processor's ranged parameters by ID and turns plain values into normalised ones, listing what it
 * had to default, clamp or ignore. capture() goes the other way and reads each parameter's plain
 * value. Current keeps the name, path and applied values of the last preset behind a mutex, and
 * isIntact() tells whether the parameters still hold those values.
 */
#include "plugin/presets/UserPreset.h"

#include <algorithm>
#include <cmath>

namespace UserPreset
{
namespace
{
// Only ranged parameters are taken, since they carry the IDs and ranges that plan() and capture()
// use.
std::vector<juce::RangedAudioParameter*> ourParameters (juce::AudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> ours;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ours.push_back (ranged);
    return ours;
}
} // namespace

Plan plan (juce::AudioProcessor& processor, const PresetFile::Contents& contents)
{
    Plan result;
    const auto parameters = ourParameters (processor);
    juce::StringArray missing, clamped, unknown;

    for (auto* parameter : parameters)
    {
        const auto id = parameter->getParameterID();
        const auto given = std::find_if (contents.values.begin(), contents.values.end(), [&id] (const auto& v) { return v.first == id; });
        if (given == contents.values.end())
        {
            missing.add (id);
            // A parameter the file lacks is given its default value.
            result.values.emplace_back (parameter, parameter->getDefaultValue());
            continue;
        }
        const auto& range = parameter->getNormalisableRange();
        // Finite as read; a number beyond single precision becomes an infinity, which clamps to the end.
        const auto plain = static_cast<float> (given->second);
        // Clamps on the plain range: with a range of 0 to 1, a file's 1.5 becomes 1, is stored as
        // normalised 1, and its ID is listed as clamped.
        const auto kept = juce::jlimit (range.start, range.end, plain);
        if (kept != plain)
            clamped.add (id);
        result.values.emplace_back (parameter, parameter->convertTo0to1 (kept));
    }
    // IDs in the file that no parameter has are listed as unknown, each once.
    for (const auto& [id, value] : contents.values)
        if (std::none_of (parameters.begin(), parameters.end(), [&id = id] (auto* p) { return p->getParameterID() == id; }))
            unknown.addIfNotAlreadyThere (id);

    result.notes = PresetFile::adjustments (missing, clamped, unknown);
    return result;
}

PresetFile::Contents capture (juce::AudioProcessor& processor, const juce::String& name)
{
    PresetFile::Contents contents;
    contents.name = PresetFile::cleanName (name);
    for (auto* parameter : ourParameters (processor))
        contents.values.emplace_back (parameter->getParameterID(),
                                      static_cast<double> (parameter->convertFrom0to1 (parameter->getValue())));
    return contents;
}

void Current::set (const juce::String& name, const juce::String& path, const Plan& plan)
{
    const std::lock_guard<std::mutex> hold (lock);
    presetName = name;
    presetPath = path;
    // Keeps a copy of the plan's values for isIntact() to compare against.
    values = plan.values;
}

void Current::setNameOnly (const juce::String& name, const juce::String& path)
{
    const std::lock_guard<std::mutex> hold (lock);
    presetName = name;
    presetPath = path;
    // With no values stored, isIntact() has nothing to compare and returns true.
    values.clear();
}

void Current::clear() { setNameOnly ({}, {}); }

juce::String Current::name() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return presetName;
}

juce::String Current::path() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return presetPath;
}

bool Current::isIntact() const
{
    const std::lock_guard<std::mutex> hold (lock);
    // As the programs' check: room for a value that went through a host's
    // doubles or a saved plain number and came back a rounding step away.
    constexpr float sameValue = 1.0e-5f;
    // A stored 0.5 against a current 0.500004 differs by 4e-6 and still counts as intact; 0.5001
    // does not.
    for (const auto& [parameter, value] : values)
        if (std::abs (parameter->getValue() - value) > sameValue)
            return false;
    return true;
}
} // namespace UserPreset
