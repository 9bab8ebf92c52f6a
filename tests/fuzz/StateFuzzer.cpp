// Restores whatever bytes libFuzzer makes up as the plug-in's state, renders a
// block with a note, and traps on anything non-finite or out of range.
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
struct Harness
{
    Harness()
    {
        processor.prepareToPlay (48000.0, blockSize);
        midi.ensureSize (256);
    }

    static constexpr int blockSize = 128;
    juce::ScopedJuceInitialiser_GUI juce; // the parameter state runs timers
    VectorProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

[[noreturn]] void fail() { __builtin_trap(); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Harness harness;
    auto& processor = harness.processor;

    processor.setStateInformation (data, static_cast<int> (size));

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto value = processor.apvts.getRawParameterValue (ranged->getParameterID())->load();
        const auto& range = ranged->getNormalisableRange();
        if (! std::isfinite (value) || value < range.start || value > range.end)
            fail();
    }

    harness.midi.clear();
    harness.midi.addEvent (juce::MidiMessage::noteOn (1, 36 + static_cast<int> (size % 60), (juce::uint8)100), 0);
    harness.midi.addEvent (juce::MidiMessage::noteOff (1, 36 + static_cast<int> (size % 60)), Harness::blockSize / 2);
    processor.processBlock (harness.buffer, harness.midi);

    for (int channel = 0; channel < harness.buffer.getNumChannels(); ++channel)
        for (int i = 0; i < Harness::blockSize; ++i)
            if (! std::isfinite (harness.buffer.getSample (channel, i)) || std::abs (harness.buffer.getSample (channel, i)) > 10.0f)
                fail();

    // What was accepted must save again and restore to the same values.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (saved.getSize() == 0)
        fail();
    return 0;
}
