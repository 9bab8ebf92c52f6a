#include "TestHelpers.h"
#include "lib/syn/DriveStage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace testing_support;

namespace
{
constexpr double bias = 0.3;

float volumeGain (VectorProcessor& processor) { return juce::Decibels::decibelsToGain (livePlain (processor, "volume")); }

// A steady input s at a steady gain g takes the near-equal branch: tanh of the point itself.
float steadySample (float s, float gain)
{
    const double x = static_cast<double> (s) * static_cast<double> (gain) + bias;
    return static_cast<float> (1.0 / std::tanh (static_cast<double> (gain))) * static_cast<float> (std::tanh (x) - std::tanh (bias));
}

// The drive's first sample after rest: the difference quotient from the bias point.
float firstSample (float s, float gain)
{
    const double x = static_cast<double> (s) * static_cast<double> (gain) + bias;
    const double quotient = (std::log (std::cosh (x)) - std::log (std::cosh (bias))) / (x - bias);
    return static_cast<float> (1.0 / std::tanh (static_cast<double> (gain))) * static_cast<float> (quotient - std::tanh (bias));
}

// The blocker after the drive, as README gives it: y[n] = x[n] - x[n-1] + r y[n-1]
// in double precision from rest, r = exp(-2 pi 5 Hz / rate), each y rounded to float.
std::vector<float> blocked (const std::vector<float>& in, double rate)
{
    const double r = std::exp (-2.0 * 3.14159265358979323846 * 5.0 / rate);
    std::vector<float> out;
    double x1 = 0.0, y1 = 0.0;
    for (float sample : in)
    {
        const auto x = static_cast<double> (sample);
        y1 = x - x1 + r * y1;
        x1 = x;
        out.push_back (static_cast<float> (y1));
    }
    return out;
}

// Index from which two channels agree bit for bit to the end.
int firstIndexOfAgreement (const float* a, const float* b, int count)
{
    int index = count;
    while (index > 0 && a[index - 1] == b[index - 1])
        --index;
    return index;
}
} // namespace

// Silence is exact zeros from the first sample after every prepare: a host
// loads the plug-in or changes rate or block size, and a silent instrument must
// not click. Also after sound left the drive stage away from its rest point.
TEST (OutputStage, SilenceIsExactZerosFromTheFirstSampleAfterEveryPrepare)
{
    struct Case
    {
        double rate;
        int block;
        float drive;
        int channels;
        double rate2;
        int block2;
    };
    const Case cases[] {
        { 44100.0, 64, 0.0f, 2, 44100.0, 64 },    { 48000.0, 256, 0.15f, 2, 96000.0, 256 }, { 96000.0, 1, 1.0f, 2, 48000.0, 7 },
        { 48000.0, 333, 0.5f, 1, 48000.0, 4096 }, { 192000.0, 4096, 0.15f, 2, 44100.0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block << " samples, drive " << c.drive << ", " << c.channels
                                         << " channels, then " << c.rate2 << " Hz, " << c.block2);
        VectorProcessor processor;
        if (c.channels == 1)
        {
            ASSERT_TRUE (setLayout (processor, juce::AudioChannelSet::mono()));
        }
        useConstantVoice (processor, 0.25f);
        setPlain (processor, "drive", c.drive);
        setPlain (processor, "volume", 0.0f);

        const auto expectSilence = [&] (int block, const char* when) {
            for (int b = 0; b < 3; ++b)
            {
                const auto out = render (processor, c.channels, block);
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < block; ++i)
                        ASSERT_EQ (out.getSample (ch, i), 0.0f) << when << ", block " << b << " channel " << ch << " sample " << i;
                ASSERT_EQ (processor.meterLevels.peak.load(), 0.0f) << when << ", block " << b;
            }
        };

        processor.prepareToPlay (c.rate, c.block);
        expectSilence (c.block, "after the first prepare");

        // Sound moves the drive stage's memory away from rest; a re-prepare
        // (new rate or block size) must bring it back there.
        float sound = render (processor, c.channels, c.block, noteOn()).getMagnitude (0, c.block);
        for (int b = 0; b < 3; ++b)
            sound = std::max (sound, render (processor, c.channels, c.block).getMagnitude (0, c.block));
        ASSERT_GT (sound, 0.01f);
        processor.synth.allNotesOff (0, false);
        processor.prepareToPlay (c.rate2, c.block2);
        expectSilence (c.block2, "after a re-prepare that followed sound");

        // A change of drive after prepare ramps the gain; silence stays silent.
        setPlain (processor, "drive", 1.0f - c.drive);
        expectSilence (c.block2, "during a drive ramp");
    }
}

TEST (OutputStage, FirstBlockBeforePrepareAppliesTargetsAtOnce)
{
    VectorProcessor processor;
    useConstantVoice (processor, 0.1f);
    const auto out = render (processor, 2, 64, noteOn());

    // Until a host prepares, the rate is taken as 44.1 kHz.
    const float gain = 1.0f + 23.0f * livePlain (processor, "drive");
    std::vector<float> driven (64, steadySample (0.1f, gain));
    driven[0] = firstSample (0.1f, gain);
    const auto expected = blocked (driven, 44100.0);
    for (int i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ (out.getSample (0, i), expected[size_t (i)] * volumeGain (processor)) << i;
}

TEST (OutputStage, DriveRampIsSharedByAllChannelsAndLastsTwentyMilliseconds)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const int steps = static_cast<int> (std::floor (rate * 0.02));

        VectorProcessor mono, stereo;
        ASSERT_TRUE (setLayout (mono, juce::AudioChannelSet::mono()));
        for (auto* p : { &mono, &stereo })
        {
            useConstantVoice (*p, 0.05f);
            p->prepareToPlay (rate, 2048);
            render (*p, p == &mono ? 1 : 2, 2048, noteOn());
        }

        setPlain (mono, "drive", 1.0f);
        setPlain (stereo, "drive", 1.0f);
        const auto monoOut = render (mono, 1, 2048);
        const auto stereoOut = render (stereo, 2, 2048);
        for (int i = 0; i < 2048; ++i)
        {
            ASSERT_EQ (monoOut.getSample (0, i), stereoOut.getSample (0, i)) << i;
            ASSERT_EQ (stereoOut.getSample (1, i), stereoOut.getSample (0, i)) << i;
        }

        // The drive stage alone (the blocker after it remembers every ramp):
        // the ramp's last step (index steps - 1) lands on the target; from the
        // next sample on, the anti-aliasing step spans no ramp value and the
        // output matches a stage that was at full drive all along.
        qir::syn::DriveStage ramped, reference;
        std::vector<float> a (2048, 0.05f), b (2048, 0.05f);
        for (auto* stage : { &ramped, &reference })
        {
            stage->prepare (steps);
            stage->setDrive (stage == &ramped ? 0.15f : 1.0f);
            float* channels[] { stage == &ramped ? a.data() : b.data() };
            stage->process (channels, 1, 2048);
        }
        std::fill (a.begin(), a.end(), 0.05f);
        std::fill (b.begin(), b.end(), 0.05f);
        ramped.setDrive (1.0f);
        float* rampedChannels[] { a.data() };
        float* referenceChannels[] { b.data() };
        ramped.process (rampedChannels, 1, 2048);
        reference.process (referenceChannels, 1, 2048);
        EXPECT_EQ (firstIndexOfAgreement (a.data(), b.data(), 2048), steps);
    }
}

TEST (OutputStage, VolumeRampsLinearGainAndPeakFollowsIt)
{
    // The twin keeps its volume: the two differ by the volume ramp alone.
    VectorProcessor processor, twin;
    for (auto* p : { &processor, &twin })
    {
        useConstantVoice (*p, 0.1f);
        setPlain (*p, "volume", -20.0f);
        p->prepareToPlay (48000.0, 2048);
        render (*p, 2, 2048, noteOn());
    }
    const auto settled = render (processor, 2, 2048);
    render (twin, 2, 2048);
    const float before = volumeGain (processor);
    EXPECT_NEAR (processor.meterLevels.peak.load(), settled.getMagnitude (0, 0, 2048), 1e-7f);

    setPlain (processor, "volume", 0.0f);
    const float after = volumeGain (processor);
    const auto out = render (processor, 2, 2048);
    const auto unchanged = render (twin, 2, 2048);

    for (int n = 0; n < 2048; ++n)
    {
        const float expectedGain = n < 960 ? before + (after - before) * static_cast<float> (n + 1) / 960.0f : after;
        const float unscaled = unchanged.getSample (0, n) / before;
        ASSERT_NEAR (out.getSample (0, n), unscaled * expectedGain, 1e-4f * std::abs (unscaled * expectedGain) + 1e-9f) << n;
        ASSERT_EQ (out.getSample (1, n), out.getSample (0, n)) << n;
    }
    // Halfway through, the gain is halfway in amplitude, not in decibels.
    EXPECT_NEAR (out.getSample (0, 479) / (unchanged.getSample (0, 479) / before), 0.5f * (before + after), 1e-3f);
    EXPECT_EQ (processor.meterLevels.peak.load(), out.getMagnitude (0, 2048));
}

TEST (OutputStage, ZeroSampleBlockPublishesZeroPeakButStillPlaysItsMidi)
{
    VectorProcessor processor;
    useConstantVoice (processor, 0.1f);
    processor.prepareToPlay (48000.0, 512);
    render (processor, 2, 64, noteOn());
    processor.synth.allNotesOff (0, false);
    render (processor, 2, 64); // the drive stage's step back to rest, the blocker's fall
    ASSERT_GT (processor.meterLevels.peak.load(), 0.0f);
    for (int block = 0; block < 48000 / 64 && processor.meterLevels.peak.load() > 0.0f; ++block)
        render (processor, 2, 64);
    ASSERT_EQ (render (processor, 2, 64).getMagnitude (0, 64), 0.0f);
    auto empty = render (processor, 2, 0, noteOn());
    EXPECT_EQ (processor.meterLevels.peak.load(), 0.0f);

    const auto next = render (processor, 2, 64);
    EXPECT_GT (next.getMagnitude (0, 64), 0.01f);
}

TEST (OutputStage, NoChannelBufferStillAdvancesTheVolumeRamp)
{
    // The twin has its volume from the start, with no ramp to run.
    VectorProcessor processor, twin;
    setPlain (twin, "volume", 0.0f);
    for (auto* p : { &processor, &twin })
        render (*p, 2, 16); // settle the drive before the reset
    processor.prepareToPlay (48000.0, 512);
    twin.prepareToPlay (48000.0, 512);
    setPlain (processor, "volume", 0.0f);
    juce::AudioBuffer<float> none (0, 960);
    juce::MidiBuffer midi;
    processor.processBlock (none, midi);
    EXPECT_EQ (processor.meterLevels.peak.load(), 0.0f);

    // With the ramp used up, a constant input shows the target gain at once.
    for (auto* p : { &processor, &twin })
    {
        useConstantVoice (*p, 0.1f);
        render (*p, 2, 64, noteOn());
    }
    const auto out = render (processor, 2, 64);
    const auto expected = render (twin, 2, 64);
    ASSERT_GT (expected.getMagnitude (0, 64), 0.01f);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (out.getSample (0, i), expected.getSample (0, i)) << i;
}

// The biased curve is asymmetric, so a playing signal leaves it with an offset
// that comes and goes with the notes: a thump at every chord and lost headroom.
// A held C-major chord, every program, the common rates: the mean of the left
// channel over three seconds of the hold stays 40 dB under its AC level.
TEST (OutputStage, HeldChordCarriesNoOffsetInAnyProgramAtAnyRate)
{
    for (int program = 0; program < 4; ++program)
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (testing::Message() << "program " << program << ", " << rate << " Hz");
            VectorProcessor processor;
            processor.setCurrentProgram (program);
            processor.prepareToPlay (rate, 512);

            juce::MidiBuffer chord;
            for (int note : { 48, 52, 55, 60 })
                chord.addEvent (juce::MidiMessage::noteOn (1, note, juce::uint8 { 100 }), 0);

            const int from = static_cast<int> (0.5 * rate), to = static_cast<int> (3.5 * rate);
            double sum = 0.0, sumOfSquares = 0.0;
            for (int start = 0; start < to; start += 512)
            {
                const auto out = render (processor, 2, 512, start == 0 ? chord : juce::MidiBuffer {});
                for (int i = 0; i < 512; ++i)
                    if (start + i >= from && start + i < to)
                    {
                        const auto s = static_cast<double> (out.getSample (0, i));
                        sum += s;
                        sumOfSquares += s * s;
                    }
            }
            const double count = to - from;
            const double mean = sum / count;
            const double ac = std::sqrt (std::max (0.0, sumOfSquares / count - mean * mean));
            ASSERT_GT (ac, 0.01);
            const double dcToAc = 20.0 * std::log10 (std::max (std::abs (mean), 1e-12) / ac);
            std::printf ("program %d, %g Hz: mean %.3g (%.1f dBFS), AC %.3g, DC/AC %.1f dB\n", program, rate, mean,
                         20.0 * std::log10 (std::max (std::abs (mean), 1e-12)), ac, dcToAc);
            EXPECT_LE (dcToAc, -40.0);

            // Released: once the tails (at most 1.5 s here) and the blocker's
            // fall are over, the output is exact zeros and stays so.
            juce::MidiBuffer release;
            for (int note : { 48, 52, 55, 60 })
                release.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            render (processor, 2, 512, release);
            for (int start = 0; start < static_cast<int> (3.0 * rate); start += 512)
                render (processor, 2, 512);
            for (int b = 0; b < 3; ++b)
            {
                const auto out = render (processor, 2, 512);
                ASSERT_EQ (out.getMagnitude (0, 512), 0.0f) << "block " << b << " after the release";
                ASSERT_EQ (processor.meterLevels.peak.load(), 0.0f);
            }
        }
}
