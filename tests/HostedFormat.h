#pragma once

// The built bundle of one plug-in format, as a host reaches it: the table that
// the hosted tests run over. Each format's file instantiates it, so a format
// that is not built (LV2 in sanitized builds) brings no tests.
#include "HostedBundle.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace testing_support
{
struct HostedFormat
{
    const char* name; // as JUCE's hosting names it: "VST3", "LV2"
    std::function<juce::PluginDescription()> describe;
    int hostsOwnParameters; // listed beside ours (a bypass, a program, MIDI stand-ins); -1: any number
    // A fresh instance; whatever it needs (the LV2 host) lives as long as it.
    std::function<std::shared_ptr<juce::AudioPluginInstance>()> load;
    // The host's parameter for one of ours, found by our ID.
    std::function<juce::AudioProcessorParameter*(juce::AudioPluginInstance&, const juce::String&)> parameter;
    // Our plain values, by ID, inside the state the host saves.
    std::function<std::map<std::string, float> (juce::AudioPluginInstance&)> savedValues;
    // Lets what the host just set reach the plug-in (its message loop, or a block).
    std::function<void (juce::AudioPluginInstance&)> settle;
    // The host hears of restored values only with the audio (LV2's notify port).
    bool viewFollowsWithAudio;
    // The host lists the programs in our order (else by name, in its own).
    bool programsInOrder;
    // The plain value the host means by a normalised one: the plug-in's own skew
    // where the host asks the plug-in (VST3), a linear range read from the bundle (LV2).
    std::function<double (juce::AudioProcessorParameter& hosted, const juce::RangedAudioParameter& ours, float normalised)> plainOf;
    // What only this format says about itself.
    std::function<void (juce::AudioPluginInstance&)> expectOwnIdentity;
};

// Names the format where GoogleTest (and so CTest) shows the parameter.
inline void PrintTo (const HostedFormat* format, std::ostream* os) { *os << format->name; }

class Hosted : public ::testing::TestWithParam<const HostedFormat*>
{
protected:
    const HostedFormat& format() const { return *GetParam(); }
};

// "Vst3/Hosted.Test/built": the prefix names the format.
inline std::string builtBundleName (const ::testing::TestParamInfo<const HostedFormat*>&) { return "built"; }

// A short phrase with notes starting inside blocks, a chord, a bend and releases.
inline juce::MidiBuffer phraseBlock (int block, int blockSize, bool bend)
{
    juce::MidiBuffer midi;
    const int start = block * blockSize;
    auto at = [&] (int sample, const juce::MidiMessage& message) {
        if (sample >= start && sample < start + blockSize)
            midi.addEvent (message, sample - start);
    };
    at (37, juce::MidiMessage::noteOn (1, 48, (juce::uint8)110));
    at (4000, juce::MidiMessage::noteOn (1, 55, (juce::uint8)70));
    at (4001, juce::MidiMessage::noteOn (1, 60, (juce::uint8)90));
    if (bend)
        at (9000, juce::MidiMessage::pitchWheel (1, 12000));
    at (15000, juce::MidiMessage::noteOff (1, 48));
    at (20000, juce::MidiMessage::noteOff (1, 55));
    at (20100, juce::MidiMessage::noteOff (1, 60));
    return midi;
}

inline juce::AudioBuffer<float> renderPhrase (juce::AudioProcessor& instance, int blocks, int blockSize, bool bend = true)
{
    instance.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> all (2, blocks * blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        auto midi = phraseBlock (b, blockSize, bend);
        block.clear();
        instance.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            all.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }
    instance.releaseResources();
    return all;
}

// Parameter changes reach an LV2 plug-in with the audio: one block delivers them.
inline void playOneBlock (juce::AudioPluginInstance& instance)
{
    instance.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    instance.processBlock (buffer, midi);
    instance.releaseResources();
}

inline void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& hostState)
{
    instance.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
}

inline int programNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        if (instance.getProgramName (i) == name)
            return i;
    return -1;
}
} // namespace testing_support
