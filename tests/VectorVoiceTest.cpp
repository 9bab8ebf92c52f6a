#include "VoiceRig.h"
#include "lib/syn/ReferenceVoices.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace testing_support;

namespace
{
std::vector<float> tail (const std::vector<float>& s, size_t from) { return { s.begin() + static_cast<std::ptrdiff_t> (from), s.end() }; }

double semitones (double n) { return std::exp2 (n / 12.0); }
} // namespace

// Each corner alone, and the pitch wheel moved after the note started.
TEST (VectorVoice, PitchOfEachCornerAndTheBend)
{
    struct Case
    {
        const char* what;
        float x, y;
        int wheel;
        double hertz;
    };
    const Case cases[] {
        { "saw", 0.0f, 0.0f, 8192, 440.0 },
        { "pulse", 1.0f, 0.0f, 8192, 440.0 },
        { "triangle", 0.0f, 1.0f, 8192, 440.0 },
        { "sub", 1.0f, 1.0f, 8192, 220.0 },
        { "saw bent down", 0.0f, 0.0f, 0, 440.0 * semitones (-2.0) },
        { "sub bent down", 1.0f, 1.0f, 0, 220.0 * semitones (-2.0) },
        { "triangle bent up", 0.0f, 1.0f, 16383, 440.0 * semitones (2.0 * 8191.0 / 8192.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VoiceRig rig;
        rig.holdPoint (c.x, c.y);
        rig.noteOn (69);
        rig.render (512);
        rig.wheel (c.wheel);
        const auto out = rig.render (rig.seconds (1.0));
        EXPECT_NEAR (risingCrossingFrequency (out, rig.sampleRate), c.hertz, 0.02);
    }
}

// Measured in the sustain at exact DFT bins: the sub alone owns 220 Hz, and of
// the three 440 Hz corners only the saw has even harmonics.
TEST (VectorVoice, CornersAreIsolatedAndTheCentreWeighsEachByAHalf)
{
    struct Levels
    {
        double sub220, fundamental440, second880, third1320;
    };
    auto measure = [] (float x, float y) {
        VoiceRig rig;
        rig.holdPoint (x, y);
        rig.noteOn (69);
        const auto out = tail (rig.render (rig.seconds (1.1)), static_cast<size_t> (rig.seconds (0.1)));
        const int n = static_cast<int> (out.size());
        return Levels { toneAmplitude (out.data(), n, 220.0, rig.sampleRate), toneAmplitude (out.data(), n, 440.0, rig.sampleRate),
                        toneAmplitude (out.data(), n, 880.0, rig.sampleRate), toneAmplitude (out.data(), n, 1320.0, rig.sampleRate) };
    };

    const auto saw = measure (0.0f, 0.0f);
    const auto pulse = measure (1.0f, 0.0f);
    const auto triangle = measure (0.0f, 1.0f);
    const auto sub = measure (1.0f, 1.0f);
    const auto centre = measure (0.5f, 0.5f);

    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double quiet = 1e-4;
    // Velocity 1 leaves the fixed 0.8 of the output stage.
    EXPECT_NEAR (sub.sub220, 0.8, 0.004);
    EXPECT_LT (sub.fundamental440, quiet);
    EXPECT_LT (sub.second880, quiet);

    for (const auto* l : { &saw, &pulse, &triangle })
        EXPECT_LT (l->sub220, quiet);
    EXPECT_NEAR (saw.fundamental440, 0.8 * 2.0 / pi, 0.004);
    EXPECT_NEAR (saw.second880 / saw.fundamental440, 0.5, 0.01);
    EXPECT_NEAR (pulse.fundamental440, 0.8 * 4.0 / pi, 0.008);
    EXPECT_LT (pulse.second880, quiet);
    EXPECT_NEAR (pulse.third1320 / pulse.fundamental440, 1.0 / 3.0, 0.01);
    EXPECT_NEAR (triangle.fundamental440, 0.8 * 8.0 / (pi * pi), 0.004);
    EXPECT_LT (triangle.second880, quiet);
    EXPECT_NEAR (triangle.third1320 / triangle.fundamental440, 1.0 / 9.0, 0.005);

    EXPECT_NEAR (centre.sub220, 0.5 * sub.sub220, 1e-3);
    EXPECT_NEAR (centre.second880, 0.5 * saw.second880, 1e-3);
}

TEST (VectorVoice, VelocitySetsTheGain)
{
    struct Case
    {
        float velocity;
        double gain;
    };
    for (const auto& c : { Case { 1.0f, 0.8 }, Case { 0.5f, 0.5 }, Case { 0.0f, 0.2 } })
    {
        VoiceRig rig;
        rig.holdPoint (1.0f, 1.0f);
        rig.noteOn (69, c.velocity);
        const auto out = tail (rig.render (rig.seconds (1.1)), static_cast<size_t> (rig.seconds (0.1)));
        EXPECT_NEAR (toneAmplitude (out.data(), static_cast<int> (out.size()), 220.0, rig.sampleRate), c.gain, 0.004) << c.velocity;
    }
}

// Filter response at the effective cutoff is the fixed Q; above 0.49 of the
// rate the cutoff stops there, below 20 Hz it stops at 20 Hz.
TEST (VectorVoice, FilterCutoffIsClamped)
{
    struct Case
    {
        double sampleRate;
        float cutoff;
        double effective;
    };
    const Case cases[] {
        { 32000.0, 20000.0f, 0.49 * 32000.0 },
        { 44100.0, 20000.0f, 20000.0 },
        { 48000.0, 1000.0f, 1000.0 },
        { 48000.0, 5.0f, 20.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        SCOPED_TRACE (c.cutoff);
        qir::syn::SvfLowpass filter;
        filter.prepare (c.sampleRate);
        filter.setCutoff (c.cutoff);

        const int n = static_cast<int> (c.sampleRate); // a whole number of cycles at each frequency
        std::vector<float> in (static_cast<size_t> (n)), out (static_cast<size_t> (n));
        for (int pass = 0; pass < 2; ++pass) // the first pass settles the filter
            for (int i = 0; i < n; ++i)
            {
                in[static_cast<size_t> (i)] =
                    static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * c.effective * i / c.sampleRate));
                out[static_cast<size_t> (i)] = filter.process (in[static_cast<size_t> (i)]);
            }
        const double gain =
            toneAmplitude (out.data(), n, c.effective, c.sampleRate) / toneAmplitude (in.data(), n, c.effective, c.sampleRate);
        EXPECT_NEAR (gain, 0.74, 0.005);
    }
}

TEST (VectorVoice, TailOffKeepsTheVoiceBusyAndAHardStopFreesIt)
{
    VoiceRig rig;
    rig.release = 0.2f;
    rig.noteOn (60);
    rig.render (rig.seconds (0.6));

    rig.noteOff (60, true);
    const auto releasing = rig.render (rig.seconds (0.1));
    EXPECT_TRUE (rig.voice->isVoiceActive());
    EXPECT_GT (std::abs (releasing.back()), 0.0f);
    rig.render (rig.seconds (0.11));
    EXPECT_FALSE (rig.voice->isVoiceActive());

    // A hard stop frees the voice at once; the note fades out by itself in a
    // few milliseconds (no click), and after that the voice writes nothing.
    rig.noteOn (60);
    rig.render (rig.seconds (0.2));
    rig.noteOff (60, false);
    EXPECT_FALSE (rig.voice->isVoiceActive());
    const auto after = rig.render (rig.seconds (0.1));
    const int fade = static_cast<int> (std::lround (VectorVoice::stealFadeSeconds * rig.sampleRate));
    EXPECT_GT (std::abs (after.front()), 0.0f);
    for (size_t i = static_cast<size_t> (fade) + 1; i < after.size(); ++i)
        ASSERT_EQ (after[i], 0.0f) << i;
}

// A ninth note takes a sounding voice. The stolen note must not stop in one
// sample (a click): it fades out over a few milliseconds on its own, while the
// new note starts on its own sample as if the voice had been free, and once the
// fade is over nothing of the old note is left.
TEST (VectorVoice, AStolenNoteFadesWhileTheNewOneStartsAsOnAFreeVoice)
{
    const int stealAt = 4800, after = 2400;
    const auto prepared = [] {
        auto rig = std::make_unique<VoiceRig>();
        rig->holdPoint (0.3f, 0.7f);
        rig->orbit = 0.5f;
        return rig;
    };

    auto stolen = prepared(); // one voice: the second note steals it
    stolen->noteOn (48);
    stolen->render (stealAt, 480);
    stolen->noteOn (60);
    EXPECT_EQ (stolen->voice->getCurrentlyPlayingNote(), 60);
    const auto out = stolen->render (after, 480);

    auto old = prepared(); // the stolen note, had it gone on
    old->noteOn (48);
    const auto oldOut = tail (old->render (stealAt + after, 480), stealAt);
    auto fresh = prepared(); // the new note on a free voice
    fresh->noteOn (60);
    const auto newOut = fresh->render (after, 480);

    const int fade = static_cast<int> (std::lround (VectorVoice::stealFadeSeconds * stolen->sampleRate));
    ASSERT_GT (fade, 0);
    ASSERT_LT (fade, after);
    // The fade's last step may land a rounding error short of zero and take one sample more.
    for (int i = 0; i <= fade; ++i)
    {
        const float left = std::max (0.0f, 1.0f - static_cast<float> (i + 1) / static_cast<float> (fade));
        ASSERT_NEAR (out[size_t (i)], newOut[size_t (i)] + oldOut[size_t (i)] * left, 2e-5f) << "sample " << i << " of the fade";
    }
    for (int i = fade + 1; i < after; ++i)
        ASSERT_EQ (out[size_t (i)], newOut[size_t (i)]) << "sample " << i << ", after the fade";
}

// After a note has ended by itself nothing of it is left: the next identical
// note renders the same samples, bit for bit; a different note does not.
TEST (VectorVoice, ARepeatedNoteStartsFromTheSamePhases)
{
    VoiceRig rig;
    rig.release = 0.01f;
    auto play = [&rig] (int note) {
        rig.noteOn (note);
        auto out = rig.render (4096);
        rig.noteOff (note);
        rig.render (rig.seconds (0.05));
        EXPECT_FALSE (rig.voice->isVoiceActive());
        return out;
    };

    const auto first = play (60);
    play (61);
    const auto second = play (60);
    EXPECT_EQ (first, second);

    VoiceRig fresh;
    fresh.release = 0.01f;
    fresh.noteOn (60);
    EXPECT_EQ (fresh.render (4096), first);
}

TEST (VectorVoice, AnIdleVoiceWritesNothing)
{
    VoiceRig rig;
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    rig.voice->renderNextBlock (buffer, 0, 256);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}

namespace
{
// The envelope of a sub-only voice, read sample by sample against a twin
// that holds the same note at full level.
struct EnvelopeProbe
{
    EnvelopeProbe (float attack, float decay, float sustain, float release)
    {
        probe.holdPoint (1.0f, 1.0f);
        carrier.holdPoint (1.0f, 1.0f);
        probe.attack = attack;
        probe.decay = decay;
        probe.sustain = sustain;
        probe.release = release;
        probe.noteOn (69);
        carrier.noteOn (69);
    }

    // Envelope values of the next samples; -1 where the carrier is too near zero to tell.
    std::vector<double> next (int numSamples)
    {
        const auto a = probe.render (numSamples, 64);
        const auto c = carrier.render (numSamples, 64);
        std::vector<double> env;
        for (size_t i = 0; i < a.size(); ++i)
            env.push_back (std::abs (c[i]) > 0.1f ? static_cast<double> (a[i] / c[i]) : -1.0);
        return env;
    }

    static double last (const std::vector<double>& env)
    {
        for (auto it = env.rbegin(); it != env.rend(); ++it)
            if (*it >= 0.0)
                return *it;
        return -1.0;
    }

    // Every readable value of env follows a straight line from level to zero over the given samples.
    static void expectLinearFall (const std::vector<double>& env, double level, int samples)
    {
        for (size_t k = 0; k < env.size(); ++k)
        {
            if (env[k] >= 0.0)
            {
                ASSERT_NEAR (env[k], std::max (0.0, level * (1.0 - static_cast<double> (k + 1) / samples)), 2e-3)
                    << "sample " << k << " of the release";
            }
        }
    }

    VoiceRig probe, carrier;
};
} // namespace

// The settings are re-applied at every block; a release in flight must still
// keep its slope from the level at note-off.
TEST (VectorVoice, ReleaseFallsLinearlyFromWhereItWasOverTheReleaseTime)
{
    struct Case
    {
        const char* what;
        float attack, decay, sustain;
        double level;
    };
    const Case cases[] {
        { "released in the decay with sustain 0", 0.001f, 5.0f, 0.0f, 0.9 },
        { "released in the attack with a low sustain", 2.0f, 0.5f, 0.01f, 0.25 },
        { "released in the sustain", 0.01f, 0.01f, 0.6f, 0.6 },
    };
    constexpr float release = 0.1f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EnvelopeProbe e (c.attack, c.decay, c.sustain, release);
        const double level = EnvelopeProbe::last (e.next (64 * 375)); // 0.5 s
        ASSERT_NEAR (level, c.level, 0.01);

        e.probe.noteOff (69);
        const int releaseSamples = e.probe.seconds (static_cast<double> (release));
        EnvelopeProbe::expectLinearFall (e.next (releaseSamples + 640), level, releaseSamples);
        EXPECT_FALSE (e.probe.voice->isVoiceActive());
    }
}

TEST (VectorVoice, EnvelopeChangesReachHeldAndReleasingNotes)
{
    EnvelopeProbe e (0.01f, 0.01f, 1.0f, 0.1f);
    e.next (4800);
    e.probe.sustain = 0.5f;
    for (double v : e.next (640))
    {
        if (v >= 0.0)
        {
            ASSERT_NEAR (v, 0.5, 1e-5);
        }
    }

    // Half-way down a change of release time runs from the level reached then.
    e.probe.noteOff (69);
    const double level = EnvelopeProbe::last (e.next (2432));
    ASSERT_NEAR (level, 0.25, 0.01);
    e.probe.release = 0.4f;
    const int releaseSamples = e.probe.seconds (0.4);
    EnvelopeProbe::expectLinearFall (e.next (releaseSamples + 640), level, releaseSamples);
    EXPECT_FALSE (e.probe.voice->isVoiceActive());
}

// Denormal flushing is off in this test, so a subnormal would show.
TEST (VectorVoice, NeverEmitsNanInfOrDenormalsAtAnyParameterInRange)
{
    struct Case
    {
        const char* what;
        double sampleRate;
        int note, wheel;
        float x, y, orbit, rate, cutoff, attack, decay, sustain, release;
    };
    const Case cases[] {
        { "defaults", 48000.0, 60, 8192, 0.5f, 0.5f, 0.4f, 0.4f, 8000.0f, 0.05f, 0.5f, 0.8f, 0.5f },
        { "orbit clamped at the top right", 48000.0, 60, 8192, 0.9f, 0.9f, 1.0f, 8.0f, 8000.0f, 0.05f, 0.5f, 0.8f, 0.5f },
        { "orbit clamped at the bottom left", 48000.0, 60, 8192, 0.0f, 0.0f, 1.0f, 8.0f, 8000.0f, 0.05f, 0.5f, 0.8f, 0.5f },
        { "top note bent up at 8 kHz", 8000.0, 127, 16383, 0.0f, 0.0f, 1.0f, 8.0f, 20000.0f, 0.001f, 0.001f, 1.0f, 0.001f },
        { "top note bent up at 11.025 kHz", 11025.0, 127, 16383, 0.5f, 1.0f, 0.0f, 8.0f, 20000.0f, 0.001f, 5.0f, 0.0f, 8.0f },
        { "top note bent up at 22.05 kHz", 22050.0, 127, 16383, 1.0f, 0.0f, 1.0f, 0.02f, 20000.0f, 5.0f, 0.001f, 0.0f, 0.001f },
        { "bottom note bent down, 20 Hz", 192000.0, 0, 0, 0.5f, 0.5f, 1.0f, 0.02f, 20.0f, 5.0f, 5.0f, 0.0f, 8.0f },
        { "shortest times, no sustain", 44100.0, 100, 8192, 1.0f, 1.0f, 0.0f, 0.02f, 20.0f, 0.001f, 0.001f, 0.0f, 0.001f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VoiceRig rig (c.sampleRate);
        rig.x = c.x;
        rig.y = c.y;
        rig.orbit = c.orbit;
        rig.rate = c.rate;
        rig.cutoff = c.cutoff;
        rig.attack = c.attack;
        rig.decay = c.decay;
        rig.sustain = c.sustain;
        rig.release = c.release;
        rig.wheel (c.wheel);

        std::vector<float> out;
        for (float velocity : { 1.0f, 0.0f })
        {
            rig.noteOn (c.note, velocity);
            auto held = rig.render (rig.seconds (1.0));
            rig.noteOff (c.note);
            auto released = rig.render (rig.seconds (1.0));
            out.insert (out.end(), held.begin(), held.end());
            out.insert (out.end(), released.begin(), released.end());
            rig.noteOff (c.note, false);
        }

        for (size_t i = 0; i < out.size(); ++i)
        {
            const auto kind = std::fpclassify (out[i]);
            ASSERT_TRUE (kind == FP_ZERO || kind == FP_NORMAL) << "sample " << i;
            ASSERT_LT (std::abs (out[i]), 4.0f) << "sample " << i;
        }
    }
}

// The processor allows a block before the first prepare; the voice then has no rate yet.
TEST (VectorVoice, RendersFiniteSoundBeforeAnyPrepare)
{
    VoiceRig rig (48000.0, false);
    rig.noteOn (60);
    const auto out = rig.render (4096);
    float peak = 0.0f;
    for (float s : out)
    {
        ASSERT_TRUE (std::isfinite (s));
        peak = std::max (peak, std::abs (s));
    }
    EXPECT_GT (peak, 0.01f);
}

// The phasor runs for the orbit and the sub against the per-sample library
// calls, over a long render of eight voices with notes, bends, an orbit that
// never stops and parameter changes at random block boundaries.
TEST (VectorVoice, FastMathsStaysWithinAMillionthOfTheExactPath)
{
    struct Band
    {
        explicit Band (bool exact)
        {
            synth.addSound (new VectorSound());
            for (int i = 0; i < 8; ++i)
            {
                pools.push_back (std::make_unique<qir::syn::VoicePool> (1));
                auto* voice = new VectorVoice (params, *pools.back(), 0);
                voice->useReference (exact ? &qir::syn::renderReference : nullptr);
                synth.addVoice (voice);
                synth.setCurrentPlaybackSampleRate (48000.0);
                voice->prepare (48000.0);
            }
        }
        std::atomic<float> values[9] { { 0.5f }, { 0.5f }, { 0.4f }, { 0.4f }, { 8000.0f }, { 0.05f }, { 0.5f }, { 0.8f }, { 0.5f } };
        VoiceParams params { &values[0], &values[1], &values[2], &values[3], &values[4], &values[5], &values[6], &values[7], &values[8] };
        std::vector<std::unique_ptr<qir::syn::VoicePool>> pools; // one a voice, outliving the voices
        juce::Synthesiser synth;
    };

    Band exact (true), fast (false);
    const float lows[9] { 0.0f, 0.0f, 0.2f, 0.02f, 20.0f, 0.001f, 0.001f, 0.0f, 0.001f };
    const float highs[9] { 1.0f, 1.0f, 1.0f, 8.0f, 20000.0f, 1.0f, 2.0f, 1.0f, 2.0f };

    juce::Random random (77);
    juce::AudioBuffer<float> a (2, 480), b (2, 480);
    double worst = 0.0, peak = 0.0;
    for (int block = 0; block < 100 * 60; ++block) // a minute at 48 kHz
    {
        juce::MidiBuffer midi;
        if (block % 5 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 24 + random.nextInt (90), juce::uint8 (1 + random.nextInt (127))),
                           random.nextInt (480));
        if (block % 7 == 3)
            midi.addEvent (juce::MidiMessage::noteOff (1, 24 + random.nextInt (90)), random.nextInt (480));
        if (block % 3 == 1)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), random.nextInt (480));
        if (block % 17 == 0)
        {
            const int p = random.nextInt (9);
            const float value = lows[p] + random.nextFloat() * (highs[p] - lows[p]);
            exact.values[p] = value;
            fast.values[p] = value;
        }

        a.clear();
        b.clear();
        exact.synth.renderNextBlock (a, midi, 0, 480);
        fast.synth.renderNextBlock (b, midi, 0, 480);
        for (int i = 0; i < 480; ++i)
        {
            worst = std::max (worst, std::abs (static_cast<double> (a.getSample (0, i)) - static_cast<double> (b.getSample (0, i))));
            peak = std::max (peak, std::abs (static_cast<double> (a.getSample (0, i))));
        }
    }
    EXPECT_GT (peak, 0.1);
    EXPECT_LE (worst, 1e-6);
    std::printf ("largest difference over a minute: %g (peak %g)\n", worst, peak);
}
