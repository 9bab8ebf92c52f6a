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

    auto playing = [&processor]
    {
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
