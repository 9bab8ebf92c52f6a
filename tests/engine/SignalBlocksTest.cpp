#include "lib/syn/DcBlocker.h"
#include "lib/syn/NoteEnvelope.h"
#include "lib/syn/SvfLowpass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using qir::syn::Adsr;
using qir::syn::NoteEnvelope;
using qir::syn::SvfLowpass;

namespace
{
constexpr double rate = 1000.0;

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// Samples from note-off until the envelope is idle; settings are given again
// every 16 samples, as the voice does every block: before note-off and after.
std::vector<float> release (NoteEnvelope& envelope, const Adsr::Parameters& before, const Adsr::Parameters& after, int samplesBeforeOff)
{
    envelope.noteOn();
    for (int i = 0; i < samplesBeforeOff; ++i)
    {
        if (i % 16 == 0)
            envelope.setParameters (before);
        envelope.getNextSample();
    }
    envelope.noteOff();
    std::vector<float> out;
    for (int i = 0; envelope.isActive() && i < 100000; ++i)
    {
        if (i % 16 == 0)
            envelope.setParameters (after);
        out.push_back (envelope.getNextSample());
    }
    return out;
}
} // namespace

// Settings given again every block (a sustain knob moved after note-off, or not) must
// not stretch or cut a release: it falls from the level at note-off to zero in
// the release time, sample for sample as with the settings given once.
TEST (NoteEnvelope, ReleaseKeepsItsSlopeWhateverTheSettingsEachBlock)
{
    const Adsr::Parameters start { 0.01f, 0.2f, 0.3f, 0.5f };
    struct Case
    {
        const char* name;
        int samplesBeforeOff;
        float sustainEachBlock;
    };
    const Case cases[] {
        { "off during the decay, above the sustain", 50, 0.3f },
        { "off during the sustain", 400, 0.3f },
        { "off during the sustain, sustain raised", 400, 0.9f },
        { "off during the decay, sustain lowered", 50, 0.05f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NoteEnvelope once, eachBlock;
        for (auto* e : { &once, &eachBlock })
        {
            e->setSampleRate (rate);
            e->setParameters (start);
        }
        // The reference gets the settings once, before the note.
        once.noteOn();
        for (int i = 0; i < c.samplesBeforeOff; ++i)
            once.getNextSample();
        once.noteOff();
        std::vector<float> expected;
        while (once.isActive())
            expected.push_back (once.getNextSample());

        auto after = start;
        after.sustain = c.sustainEachBlock;
        const auto got = release (eachBlock, start, after, c.samplesBeforeOff);
        ASSERT_EQ (got.size(), expected.size());
        EXPECT_NEAR (static_cast<double> (got.size()), 0.5 * rate, 1.0);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE (sameBits (got[i], expected[i])) << i << ": " << got[i] << " vs " << expected[i];
    }
}

// A new release time during a release runs from the level reached.
TEST (NoteEnvelope, ANewReleaseTimeRunsFromTheLevelReached)
{
    for (const float newRelease : { 0.1f, 2.0f })
    {
        SCOPED_TRACE (newRelease);
        NoteEnvelope envelope;
        envelope.setSampleRate (rate);
        Adsr::Parameters settings { 0.01f, 0.2f, 0.5f, 1.0f };
        envelope.setParameters (settings);
        envelope.noteOn();
        for (int i = 0; i < 400; ++i)
            envelope.getNextSample();
        envelope.noteOff();
        float level = 0.0f;
        for (int i = 0; i < 300; ++i)
            level = envelope.getNextSample();
        EXPECT_NEAR (level, 0.5f * 0.7f, 0.01f);

        settings.release = newRelease;
        envelope.setParameters (settings);
        int remaining = 0;
        while (envelope.isActive() && remaining < 100000)
        {
            envelope.getNextSample();
            ++remaining;
        }
        EXPECT_NEAR (static_cast<double> (remaining), static_cast<double> (newRelease) * rate, 1.0);
    }
}

// The low-pass passes DC at unity and a reset leaves no memory; coefficients
// are kept while the cutoff and the rate stay, and follow a new rate even at
// the same cutoff.
TEST (SvfLowpass, PassesDcForgetsOnResetAndFollowsTheRate)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        SvfLowpass filter;
        filter.prepare (sampleRate);
        filter.setCutoff (1000.0f);
        EXPECT_FLOAT_EQ (filter.g, static_cast<float> (std::tan (1000.0 * 3.141592653589793 / sampleRate)));

        float out = 0.0f;
        for (int i = 0; i < 10000; ++i)
            out = filter.process (1.0f);
        EXPECT_NEAR (out, 1.0f, 1e-5f);

        filter.reset();
        EXPECT_EQ (filter.process (0.0f), 0.0f);

        const float g = filter.g;
        filter.prepare (sampleRate * 2.0);
        filter.setCutoff (1000.0f);
        EXPECT_LT (filter.g, g);
        EXPECT_FLOAT_EQ (filter.g, static_cast<float> (std::tan (1000.0 * 3.141592653589793 / (sampleRate * 2.0))));
    }
}

// The blocker after the drive: a step in settles as y[n] = step * r^n with
// r = exp(-2 pi 5 Hz / rate), so it falls to 1/e in the same time at every
// rate; stereo sides that differ keep their own memory; silence afterwards
// falls to exact zeros, and from there a silent block is left untouched.
TEST (DcBlocker, AStepSettlesAsTheFormulaSaysAndSilenceComesToRest)
{
    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        qir::syn::DcBlocker blocker;
        blocker.prepare (sampleRate);
        const double r = std::exp (-2.0 * 3.14159265358979323846 * 5.0 / sampleRate);
        EXPECT_DOUBLE_EQ (blocker.coefficient(), r);

        const int length = static_cast<int> (sampleRate); // a second, in odd blocks
        std::vector<float> left (static_cast<size_t> (length), 0.5f), right (static_cast<size_t> (length), -0.25f);
        for (int start = 0; start < length; start += 333)
        {
            float* channels[] { left.data() + start, right.data() + start };
            EXPECT_FALSE (blocker.process (channels, 2, std::min (333, length - start), false));
        }
        int oneOverE = -1;
        for (int n = 0; n < length; ++n)
        {
            const double expected = std::pow (r, n);
            ASSERT_NEAR (left[size_t (n)], 0.5 * expected, 1e-6 * 0.5) << n;
            ASSERT_NEAR (right[size_t (n)], -0.25 * expected, 1e-6 * 0.25) << n;
            if (oneOverE < 0 && left[size_t (n)] < 0.5f / static_cast<float> (std::exp (1.0)))
                oneOverE = n;
        }
        // The time constant, 1 / (2 pi 5 Hz) = 31.8 ms, to a sample.
        EXPECT_NEAR (oneOverE / sampleRate, 1.0 / (2.0 * 3.14159265358979323846 * 5.0), 1.0 / sampleRate);

        // The step ends: the output jumps by the step and falls back to exact
        // zeros within a second, after which silence is left as it is.
        int blocks = 0;
        bool loud = false, atRest = false;
        while (! atRest && blocks++ < 200)
        {
            std::vector<float> l (512, 0.0f), r2 (512, 0.0f);
            float* channels[] { l.data(), r2.data() };
            atRest = blocker.process (channels, 2, 512, true);
            loud = loud || l[0] != 0.0f;
        }
        EXPECT_TRUE (atRest);
        EXPECT_LT (blocks * 512 / sampleRate, 1.0);
        EXPECT_TRUE (loud);
    }
}
