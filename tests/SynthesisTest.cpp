#include "TestHelpers.h"

#include <cmath>
#include <set>

using namespace testing_support;

namespace
{
juce::AudioBuffer<float> renderNote (VectorProcessor& processor, int channels, int blocks)
{
    juce::AudioBuffer<float> all (channels, 512 * blocks);
    for (int b = 0; b < blocks; ++b)
    {
        const auto out = render (processor, channels, 512, b == 0 ? noteOn (60, 100) : juce::MidiBuffer {});
        for (int c = 0; c < channels; ++c)
            all.copyFrom (c, 512 * b, out, c, 0, 512);
    }
    return all;
}

bool sameSamples (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB)
{
    return a.getNumSamples() == b.getNumSamples()
           && std::equal (a.getReadPointer (channelA), a.getReadPointer (channelA) + a.getNumSamples(), b.getReadPointer (channelB));
}
} // namespace

TEST (Synthesis, ANoteIsAudibleDeterministicAndTheSameOnBothChannels)
{
    VectorProcessor first, second;
    first.prepareToPlay (48000.0, 512);
    second.prepareToPlay (48000.0, 512);
    const auto a = renderNote (first, 2, 20);
    const auto b = renderNote (second, 2, 20);

    EXPECT_GT (a.getMagnitude (0, a.getNumSamples()), 0.01f);
    EXPECT_TRUE (sameSamples (a, 0, b, 0));
    EXPECT_TRUE (sameSamples (a, 1, b, 1));
    EXPECT_TRUE (sameSamples (a, 0, a, 1));
}

TEST (Synthesis, MonoOutputIsChannelZeroOfTheStereoOne)
{
    VectorProcessor mono, stereo;
    ASSERT_TRUE (setLayout (mono, juce::AudioChannelSet::mono()));
    mono.prepareToPlay (48000.0, 512);
    stereo.prepareToPlay (48000.0, 512);
    const auto m = renderNote (mono, 1, 20);
    const auto s = renderNote (stereo, 2, 20);

    EXPECT_GT (m.getMagnitude (0, m.getNumSamples()), 0.01f);
    EXPECT_TRUE (sameSamples (m, 0, s, 0));
}

TEST (Synthesis, EightVoicesAndANinthNoteSteals)
{
    VectorProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.synth.getNumSounds(), 1);
    ASSERT_EQ (processor.synth.getNumVoices(), 8);

    auto playing = [&processor] {
        std::set<int> notes;
        for (int i = 0; i < processor.synth.getNumVoices(); ++i)
            if (auto* voice = processor.synth.getVoice (i); voice->isVoiceActive())
                notes.insert (voice->getCurrentlyPlayingNote());
        return notes;
    };

    juce::MidiBuffer chord;
    for (int note = 60; note < 68; ++note)
        chord.addEvent (juce::MidiMessage::noteOn (1, note, juce::uint8 { 100 }), 0);
    render (processor, 2, 512, chord);
    EXPECT_EQ (playing().size(), 8u);

    render (processor, 2, 512, noteOn (72, 100));
    const auto after = playing();
    EXPECT_EQ (after.size(), 8u);
    EXPECT_EQ (after.count (72), 1u);
}

// A host may render before it prepares; the output must still be numbers.
TEST (Synthesis, ABlockBeforePrepareStaysFinite)
{
    VectorProcessor processor;
    const auto out = renderNote (processor, 2, 8);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << c << ", " << i;
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.01f);
}

// The processor's synthesiser steals without the heap; it must still pick the
// very voice the framework's own policy picks, whatever is held, released or
// kept by the pedal. Two voices reach the case where only protected notes are left.
TEST (Synthesis, StealingPicksTheFrameworksVoice)
{
    std::atomic<float> values[9] { { 0.5f }, { 0.5f }, { 0.4f }, { 0.4f }, { 8000.0f }, { 0.001f }, { 0.1f }, { 0.5f }, { 0.05f } };
    VoiceParams params { &values[0], &values[1], &values[2], &values[3], &values[4], &values[5], &values[6], &values[7], &values[8] };

    for (int numVoices : { 2, 6 })
    {
        SCOPED_TRACE (numVoices);
        VectorSynth ours;
        juce::Synthesiser framework;
        for (juce::Synthesiser* synth : { static_cast<juce::Synthesiser*> (&ours), &framework })
        {
            synth->addSound (new VectorSound());
            for (int i = 0; i < numVoices; ++i)
                synth->addVoice (new VectorVoice (params));
            synth->setCurrentPlaybackSampleRate (48000.0);
            for (int i = 0; i < numVoices; ++i)
                dynamic_cast<VectorVoice*> (synth->getVoice (i))->prepare (48000.0);
        }

        juce::Random random (5);
        juce::AudioBuffer<float> buffer (2, 64);
        int steals = 0;
        for (int block = 0; block < 3000; ++block)
        {
            juce::MidiBuffer midi;
            const int note = 40 + random.nextInt (24);
            switch (random.nextInt (5))
            {
                case 0:
                case 1: midi.addEvent (juce::MidiMessage::noteOn (1, note, juce::uint8 { 90 }), 0); break;
                case 2: midi.addEvent (juce::MidiMessage::noteOff (1, note), 0); break;
                case 3: midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, random.nextBool() ? 127 : 0), 0); break;
                default: break;
            }

            bool allBusy = true;
            for (int i = 0; i < numVoices; ++i)
                allBusy = allBusy && framework.getVoice (i)->isVoiceActive();
            if (allBusy && ! midi.isEmpty() && (*midi.begin()).getMessage().isNoteOn())
                ++steals;

            ours.renderNextBlock (buffer, midi, 0, 64);
            framework.renderNextBlock (buffer, midi, 0, 64);
            for (int i = 0; i < numVoices; ++i)
                ASSERT_EQ (ours.getVoice (i)->getCurrentlyPlayingNote(), framework.getVoice (i)->getCurrentlyPlayingNote())
                    << "voice " << i << ", block " << block;
        }
        EXPECT_GT (steals, 100);
    }
}
