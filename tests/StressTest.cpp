// A hostile host, through the built bundle: every parameter automated to its
// extremes, block sizes from 0 to 8192, sample rates from 8 to 384 kHz, MIDI of
// every kind, and state restores and program changes from the message thread
// while the audio thread runs. Seeded, so a failure reproduces.
#include "MessageLoop.h"
#include "HostedBundle.h"
#include "plugin/PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace testing_support;

namespace
{
// The output stage bounds every sample: the anti-aliased tanh average minus
// tanh(0.3) lies in (-1 - tanh 0.3, 1 - tanh 0.3), the normaliser 1 / tanh(g)
// is at most 1 / tanh(1) for the smallest pre-gain, and +6 dB is the loudest
// volume: |out| < 1.2913 * 1.3131 * 1.9953 = 3.383.
// The drive's output spans at most 2 / tanh(1) (from -1 - tanh 0.3 to 1 - tanh 0.3,
// over tanh of the least pre-gain); the DC blocker after it keeps its output
// within that span's width; then +6 dB of volume at most.
const float outputBound = static_cast<float> (2.0 / std::tanh (1.0) * std::pow (10.0, 6.0 / 20.0));

juce::MidiMessage randomMessage (juce::Random& random)
{
    const int channel = 1 + random.nextInt (16);
    switch (random.nextInt (12))
    {
        case 0:
        case 1:
        case 2: return juce::MidiMessage::noteOn (channel, random.nextInt (128), (juce::uint8)random.nextInt (128));
        case 3:
        case 4: return juce::MidiMessage::noteOff (channel, random.nextInt (128), (juce::uint8)random.nextInt (128));
        case 5:
            return juce::MidiMessage::pitchWheel (channel, random.nextBool() ? (random.nextBool() ? 0 : 16383) : random.nextInt (16384));
        case 6: return juce::MidiMessage::controllerEvent (channel, 64, random.nextBool() ? 127 : 0);
        case 7: return random.nextBool() ? juce::MidiMessage::allNotesOff (channel) : juce::MidiMessage::allSoundOff (channel);
        case 8: return juce::MidiMessage::programChange (channel, random.nextInt (128));
        case 9: return juce::MidiMessage::aftertouchChange (channel, random.nextInt (128), random.nextInt (128));
        case 10: return juce::MidiMessage::channelPressureChange (channel, random.nextInt (128));
        default: return juce::MidiMessage::controllerEvent (channel, random.nextInt (120), random.nextInt (128));
    }
}

int randomBlockSize (juce::Random& random)
{
    switch (random.nextInt (6))
    {
        case 0: return random.nextInt (3); // 0, 1 or 2
        case 1: return 8192;
        case 2: return 1 + random.nextInt (64);
        default: return 1 + random.nextInt (2048);
    }
}

float randomNormalised (juce::Random& random)
{
    switch (random.nextInt (4))
    {
        case 0: return 0.0f;
        case 1: return 1.0f;
        default: return random.nextFloat();
    }
}

struct Storm
{
    long blocks = 0, samples = 0, events = 0, restores = 0, programChanges = 0;
};
} // namespace

TEST (Stress, HostileHostKeepsOutputFiniteBoundedAndSettingsIntact)
{
    auto instance = loadBundle (48000.0, 8192);
    ASSERT_NE (instance, nullptr);
    auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), 11);

    // States to restore mid-song: the factory programs as the plug-in saves them.
    std::vector<juce::MemoryBlock> states;
    for (int program = 0; program < 4; ++program)
    {
        instance->setCurrentProgram (program);
        testing_support::runMessageLoop (50);
        states.emplace_back();
        instance->getStateInformation (states.back());
    }

    juce::Random random (20261213);
    Storm storm;
    const double rates[] { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };

    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);
        instance->prepareToPlay (rate, 8192);

        std::atomic<bool> running { true };
        std::atomic<bool> bad { false };
        std::atomic<float> worst { 0.0f };
        const auto seed = random.nextInt64();

        // The audio thread: a host rendering as fast as it can.
        std::thread audio ([&, seed] {
            juce::Random audioRandom (seed);
            juce::AudioBuffer<float> buffer (2, 8192);
            juce::MidiBuffer midi;
            const long blocksPerRate = 120;
            for (long b = 0; b < blocksPerRate && ! bad; ++b)
            {
                const int size = randomBlockSize (audioRandom);
                buffer.setSize (2, size, false, false, true);
                midi.clear();
                for (int e = audioRandom.nextInt (6); --e >= 0;)
                {
                    midi.addEvent (randomMessage (audioRandom), size > 0 ? audioRandom.nextInt (size) : 0);
                    ++storm.events;
                }
                for (int p = 0; p < 11; ++p)
                    parameters[p]->setValueNotifyingHost (randomNormalised (audioRandom));

                instance->processBlock (buffer, midi);
                ++storm.blocks;
                storm.samples += size;

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < size; ++i)
                    {
                        const float s = buffer.getSample (ch, i);
                        if (! std::isfinite (s) || std::abs (s) >= outputBound)
                            bad = true;
                        if (std::abs (s) > worst)
                            worst = std::abs (s);
                    }
            }
            running = false;
        });

        // The message thread meanwhile: restores and program changes.
        while (running)
        {
            if (random.nextBool())
            {
                const auto& state = states[static_cast<size_t> (random.nextInt (static_cast<int> (states.size())))];
                instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                ++storm.restores;
            }
            else
            {
                instance->setCurrentProgram (random.nextInt (4));
                ++storm.programChanges;
            }
            testing_support::runMessageLoop (5);
        }
        audio.join();

        EXPECT_FALSE (bad.load()) << "a sample was non-finite or beyond " << outputBound << "; largest " << worst.load();
    }

    // Every note off, the pedal up, then the longest release: nothing may still sound.
    const double rate = 48000.0;
    instance->prepareToPlay (rate, 512);
    const float finalValues[] { 0.3f, 0.7f, 0.2f, 0.5f, 0.9f, 0.1f, 0.4f, 0.6f, 1.0f, 0.25f, 0.8f };
    testing_support::runMessageLoop (50); // let the storm's queued edits land first
    {
        // The host delivers what it queued (a program change the message thread
        // made after the audio thread's last block, say) in its next block: that
        // comes before the final values, as it did in time.
        juce::AudioBuffer<float> flush (2, 512);
        juce::MidiBuffer none;
        instance->processBlock (flush, none);
    }
    for (int p = 0; p < 11; ++p)
        parameters[p]->setValueNotifyingHost (finalValues[p]);
    testing_support::runMessageLoop (50);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int note = 0; note < 128; note += 5)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8)100), note);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 200);
    instance->processBlock (buffer, midi);
    midi.clear();
    for (int channel = 1; channel <= 16; ++channel)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), 0);
        midi.addEvent (juce::MidiMessage::allNotesOff (channel), 1);
    }
    instance->processBlock (buffer, midi);
    midi.clear();

    // The longest release, then the DC blocker's fall to exact zeros (well within a second).
    const int releaseBlocks = static_cast<int> (std::ceil ((8.0 + 1.0) * rate / 512.0));
    for (int b = 0; b < releaseBlocks; ++b)
        instance->processBlock (buffer, midi);
    instance->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f) << "a note still sounds after all-notes-off and the release";

    // What the host last set is what the plug-in holds, converted through the
    // plug-in's own ranges (a local instance supplies them).
    VectorProcessor reference;
    const auto tree = pluginStateOf (*instance);
    ASSERT_EQ (tree.getNumChildren(), 11);
    for (int p = 0; p < 11; ++p)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (reference.getParameters()[p]);
        const auto id = ranged->getParameterID();
        const float expected = ranged->convertFrom0to1 (finalValues[p]);
        const auto stored = static_cast<float> (tree.getChildWithProperty ("id", id)["value"]);
        EXPECT_NEAR (stored, expected, std::abs (expected) * 1e-5f + 1e-4f) << id;
    }

    std::printf ("Stress: %ld blocks, %ld samples, %ld MIDI events, %ld state restores, %ld program changes over 8 sample rates\n",
                 storm.blocks, storm.samples, storm.events, storm.restores, storm.programChanges);
    instance->releaseResources();
}
