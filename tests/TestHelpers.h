#pragma once

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace testing_support
{
// Sets a parameter to a plain value the way a host would (normalised, notified).
inline void setPlain (VectorProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float livePlain (VectorProcessor& processor, const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

// Distinct, non-default values for every parameter, so "left alone" is visible.
inline const std::vector<std::pair<const char*, float>> markedValues {
    { "x", 0.11f },    { "y", 0.22f },       { "orbit", 0.33f },  { "rate", 2.5f },   { "cutoff", 1234.0f }, { "attack", 0.7f },
    { "decay", 1.9f }, { "sustain", 0.44f }, { "release", 3.3f }, { "drive", 0.55f }, { "volume", -12.0f },
};

inline void mark (VectorProcessor& processor)
{
    for (const auto& [id, value] : markedValues)
        setPlain (processor, id, value);
}

// Every parameter's live plain value, by ID.
inline std::map<std::string, float> liveValues (VectorProcessor& processor)
{
    std::map<std::string, float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID().toStdString()] = livePlain (processor, ranged->getParameterID().toRawUTF8());
    return values;
}

// A sound and voice that write a constant while a note is held: a known input
// for the output stages, independent of the instrument's own voices.
struct ConstantSound final : juce::SynthesiserSound
{
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

struct ConstantVoice final : juce::SynthesiserVoice
{
    explicit ConstantVoice (float levelToWrite) : level (levelToWrite) {}
    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int, float, juce::SynthesiserSound*, int) override {}
    void stopNote (float, bool) override { clearCurrentNote(); }
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& buffer, int start, int count) override
    {
        if (! isVoiceActive())
            return; // the synthesiser asks every voice, playing or not
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = start; i < start + count; ++i)
                buffer.addSample (c, i, level);
    }
    float level;
};

inline void useConstantVoice (VectorProcessor& processor, float level)
{
    processor.synth.clearVoices();
    processor.synth.clearSounds();
    processor.synth.addSound (new ConstantSound());
    processor.synth.addVoice (new ConstantVoice (level));
}

inline juce::MidiBuffer noteOn (int note = 60, juce::uint8 velocity = 100, int position = 0)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, velocity), position);
    return midi;
}

// Renders one block; returns the buffer so callers can inspect it.
inline juce::AudioBuffer<float> render (VectorProcessor& processor, int channels, int samples, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer (channels, samples);
    processor.processBlock (buffer, midi);
    return buffer;
}

inline bool setLayout (VectorProcessor& processor, const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (set);
    return processor.setBusesLayout (layout);
}
} // namespace testing_support
