#include "TestHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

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

// Dense playing steals all the time. On a dark patch, where the music itself
// has little above its fundamentals, a stolen note cut in one sample is a
// click. The stolen note's own part of the output (the passage less the same
// passage without that note) is high-passed (second difference) in the 5 ms
// after the steal and set against the music's own high-passed level before it.
TEST (Synthesis, AStolenNoteFadesInsteadOfClicking)
{
    constexpr double rate = 48000.0;
    const int stealAt = 48000, end = stealAt + 9600;
    const int chord[] { 48, 52, 55, 60, 64, 67, 72, 76 };

    const auto play = [&] (int leftOut) {
        VectorProcessor processor;
        for (const auto& [id, value] :
             { std::pair { "drive", 0.0f }, { "orbit", 0.0f }, { "cutoff", 161.0f }, { "x", 0.0f }, { "y", 1.0f } })
            setPlain (processor, id, value);
        processor.prepareToPlay (rate, 480);
        std::vector<float> out;
        for (int start = 0; start < end; start += 480)
        {
            juce::MidiBuffer midi;
            if (start == 0)
                for (int note : chord)
                    if (note != leftOut)
                        midi.addEvent (juce::MidiMessage::noteOn (1, note, juce::uint8 { 100 }), 0);
            if (start == stealAt)
                midi.addEvent (juce::MidiMessage::noteOn (1, 79, juce::uint8 { 100 }), 0);
            const auto block = render (processor, 2, 480, midi);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 480);
        }
        return out;
    };

    // The oldest note that is neither the lowest nor the highest goes.
    const int stolenNote = 52;
    const auto passage = play (-1);
    const auto without = play (stolenNote);

    const auto highPassedPeak = [] (const std::vector<float>& s, int from, int to) {
        float peak = 0.0f;
        for (int i = from; i < to; ++i)
            peak = std::max (peak, std::abs (s[size_t (i)] - 2.0f * s[size_t (i - 1)] + s[size_t (i - 2)]));
        return peak;
    };
    std::vector<float> stolenPart (passage.size());
    for (size_t i = 0; i < passage.size(); ++i)
        stolenPart[i] = passage[i] - without[i];

    const float music = highPassedPeak (passage, stealAt - 24000, stealAt);
    const float click = highPassedPeak (stolenPart, stealAt, stealAt + 240);
    ASSERT_GT (music, 0.0f);
    const double clickDb = 20.0 * std::log10 (static_cast<double> (std::max (click, 1e-30f) / music));
    std::printf ("steal: high-passed peak %g in the 5 ms after it, music %g before it: %+.1f dB\n", static_cast<double> (click),
                 static_cast<double> (music), clickDb);
    EXPECT_LE (clickDb, -6.0) << "the stolen note clicks";

    // Once the fade is over the stolen note is gone: what differs after it is
    // the drive's and the blocker's slow answer to one note less, no step.
    const float after = highPassedPeak (stolenPart, stealAt + 480, end);
    std::printf ("after the fade: %+.1f dB\n", 20.0 * std::log10 (static_cast<double> (std::max (after, 1e-30f) / music)));
    EXPECT_LE (after, 0.1f * music) << "the stolen note sounds on";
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
        std::vector<std::unique_ptr<qir::syn::VoicePool>> pools; // one a voice, outliving the framework's voices
        juce::Synthesiser framework;
        ours.addSound (new VectorSound());
        framework.addSound (new VectorSound());
        for (int i = 0; i < numVoices; ++i)
        {
            ours.addVectorVoice (params);
            pools.push_back (std::make_unique<qir::syn::VoicePool> (1));
            framework.addVoice (new VectorVoice (params, *pools.back(), 0));
            dynamic_cast<VectorVoice*> (framework.getVoice (i))->prepare (48000.0);
        }
        ours.prepare (48000.0);
        framework.setCurrentPlaybackSampleRate (48000.0);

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
