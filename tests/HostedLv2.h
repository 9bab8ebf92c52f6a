#pragma once

#include "lib/host/Lv2Bundle.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace testing_support
{
inline const juce::File builtLv2Bundle { RORORA_LV2_BUNDLE };
inline const juce::String lv2Uri = JucePlugin_LV2URI;

// An instance of the built .lv2 bundle, through JUCE's LV2 hosting as a DAW would.
struct HostedLv2
{
    explicit HostedLv2 (double sampleRate = 48000.0, int blockSize = 512)
        : host (builtLv2Bundle), instance (host.createInstance (sampleRate, blockSize))
    {
        EXPECT_NE (instance, nullptr) << host.getError();
    }

    qir::host::Lv2BundleHost host; // outlives the instance: the bundle is reached through it
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// The plug-in's own state inside what a JUCE host saves for LV2: Turtle whose
// state:state holds the bytes, JUCE-base64-encoded, under <uri:StateString>.
inline juce::MemoryBlock pluginBytesOfLv2State (const juce::MemoryBlock& hostState)
{
    const auto text = hostState.toString();
    const auto key = "<" + lv2Uri + ":StateString>";
    const int at = text.indexOf (key);
    if (at < 0)
        return {};
    const int open = text.indexOfChar (at + key.length(), '"');
    const int close = text.indexOfChar (open + 1, '"');
    juce::MemoryBlock bytes;
    if (open < 0 || close < 0 || ! bytes.fromBase64Encoding (text.substring (open + 1, close)))
        return {};
    return bytes;
}

// Plain values by parameter ID, as the plug-in saves them.
inline std::map<std::string, float> savedValuesOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto bytes = pluginBytesOfLv2State (hostState);
    const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    std::map<std::string, float> values;
    for (const auto& child : tree)
        values[child["id"].toString().toStdString()] = static_cast<float> (child["value"]);
    return values;
}

// A host state carrying only the plug-in's bytes (no port values), as a
// project file or preset could: what reaches the plug-in is exactly `bytes`.
inline juce::MemoryBlock lv2StateCarrying (const juce::MemoryBlock& bytes)
{
    juce::String text;
    text << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
         << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
         << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
         << "<urn:qir:rorora:test-state>\n"
         << "\ta pset:Preset ;\n"
         << "\tlv2:appliesTo <" << lv2Uri << "> ;\n"
         << "\tstate:state [\n"
         << "\t\t<" << lv2Uri << ":StateString> \"" << bytes.toBase64Encoding() << "\"\n"
         << "\t] .\n";
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace testing_support
