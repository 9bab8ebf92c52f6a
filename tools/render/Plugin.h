#pragma once

#include "lib/host/Lv2Bundle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace render
{
// The bundle to use when none is named: an installed one, else the built one.
juce::File defaultBundle();

struct LoadedPlugin
{
    std::shared_ptr<qir::host::Lv2BundleHost> lv2Host; // an LV2 instance reaches its bundle through it
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    juce::String error;
};

// A .vst3 or .lv2 bundle. Must run on the message thread.
LoadedPlugin loadPlugin (const juce::File& bundle, double sampleRate, int blockSize);

// Fresh instances of one bundle, which is looked into once: what a worker
// renders file after file with. Must run on the message thread.
class PluginSource
{
public:
    // keepLoaded: for more than one load.
    PluginSource (const juce::File& bundle, double sampleRate, int blockSize, bool keepLoaded = true);
    LoadedPlugin load();

    // An LV2 bundle's instances each need a host of their own, kept as long as
    // this source (see load()), so a source serves only a few of them.
    bool servesManyInstances() const { return lv2Host == nullptr; }

private:
    juce::File bundle;
    double sampleRate;
    int blockSize;
    bool keepLoaded;
    std::optional<juce::PluginDescription> vst3;
    std::shared_ptr<qir::host::Lv2BundleHost> lv2Host;
    std::vector<std::shared_ptr<qir::host::Lv2BundleHost>> lv2Hosts;
    juce::AudioPluginFormatManager formats;
    // Never played: while it lives, the bundle's library stays loaded between
    // the instances that come and go (the last one to go would unload it).
    std::unique_ptr<juce::AudioPluginInstance> keepsLoaded;
};

// What a parameter's value texts reveal about it: the plain range, the unit
// family and the default, read through the host interface only.
struct ParameterInfo
{
    juce::AudioProcessorParameter* parameter = nullptr;
    juce::AudioPluginInstance* owner = nullptr;
    juce::String id; // the plug-in's own ID when known, else the host's numeric one
    juce::String name;
    juce::String unit; // "", "s", "Hz" or "dB"; "" is a plain fraction shown as %
    double minimum = 0.0, maximum = 1.0, defaultValue = 0.0;
};

std::vector<ParameterInfo> describeParameters (juce::AudioPluginInstance& instance);

// Checks user text in plain units against a parameter; returns an error text, empty when it would be set.
juce::String checkParameter (const std::vector<ParameterInfo>& parameters, const juce::String& idOrName, const juce::String& valueText);

// Sets a parameter from user text in plain units; returns an error text, empty on success.
juce::String setParameter (const std::vector<ParameterInfo>& parameters, const juce::String& idOrName, const juce::String& valueText);

// One parameter's new value: plain, in its own units, or its default when none is given.
struct PlainSetting
{
    const ParameterInfo* info = nullptr;
    std::optional<double> plain;
};

// Sets each, the plug-in converting a plain value through its own range and skew.
void setPlainValues (juce::AudioPluginInstance& instance, const std::vector<PlainSetting>& settings);

// Every parameter's plain value as the plug-in itself keeps it in a state
// saved by saveState (in the plug-in's own units), by its ID; empty when the
// state is not of this plug-in.
std::vector<std::pair<juce::String, double>> plainValuesOf (const juce::MemoryBlock& state);

// Index from a program name (any case) or a 0-based number; nullopt if there is none.
std::optional<int> findProgram (juce::AudioPluginInstance& instance, const juce::String& nameOrIndex);

// Applies a program even when it is the current one, which VST3's program
// parameter alone would ignore.
void selectProgram (juce::AudioPluginInstance& instance, int index);

// The bytes as the host saves them; loading checks they are that kind of state.
juce::MemoryBlock saveState (juce::AudioPluginInstance& instance);
juce::String loadState (juce::AudioPluginInstance& instance, const juce::File& file);

juce::String describe (const LoadedPlugin& plugin, const juce::File& bundle);

// Plain number with a unit as the value texts show them ("8.00 kHz", "50 ms",
// "-9.0 dB", "40 %"), converted to the family's base unit.
struct Quantity
{
    double value = 0.0;
    juce::String unit; // as in ParameterInfo::unit; "%" input becomes a fraction with unit ""
    bool hadUnit = false;
};
std::optional<Quantity> parseQuantity (const juce::String& text);

juce::String formatNumber (double value);
} // namespace render
