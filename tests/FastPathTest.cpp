// The fast paths against the reference: the vectorised log(cosh x) per vector
// target, voices rendered together against voices rendered alone, and the whole
// processor against its exact path over long, hostile renders of every program.
#include "TestHelpers.h"
#include "lib/syn/LogCosh.h"
#include "lib/syn/ReferenceVoices.h"
#include "lib/syn/SimdTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <cstring>
#include <vector>

using namespace testing_support;

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// Every vector target the log-cosh runs here, the best first.
std::vector<std::int64_t> logCoshTargets()
{
    std::vector<std::int64_t> list;
    for (auto targets = qir::syn::logcosh::targets(); targets != 0; targets &= targets - 1)
        list.push_back (targets & -targets);
    return list;
}
} // namespace

TEST (LogCosh, EveryVectorTargetStaysWithinAFewUlpsOfTheLibrary)
{
    // Points from the bias region to far beyond any drive, both signs, and the
    // ends of the range where exp underflows and the result is |x| - log 2.
    std::vector<double> points { 0.0, -0.0, 1e-300, 1e-8, 0.3, -0.3, 18.0, 19.0, 40.0, 700.0, 710.0, 1e6, -1e6 };
    juce::Random random (5);
    for (int i = 0; i < 20000; ++i)
        points.push_back ((random.nextDouble() * 2.0 - 1.0) * (i % 2 == 0 ? 2.0 : 30.0));

    const auto targets = logCoshTargets();
    ASSERT_FALSE (targets.empty());
    for (const auto target : targets)
    {
        SCOPED_TRACE (qir::syn::simd::name (target));

        // Odd counts and offsets, so every target's short last vector is used too.
        std::vector<double> values (points.size());
        for (size_t start = 0; start < points.size(); start += 37)
        {
            const int count = static_cast<int> (std::min<size_t> (37, points.size() - start));
            qir::syn::logcosh::run (points.data() + start, values.data() + start, count, target);
        }

        double worst = 0.0;
        for (size_t i = 0; i < points.size(); ++i)
        {
            // Beyond 710 the library's cosh overflows; there log(cosh x) is |x| - log 2 in double.
            const double expected =
                std::abs (points[i]) > 700.0 ? std::abs (points[i]) - std::log (2.0) : qir::syn::logcosh::exact (points[i]);
            ASSERT_TRUE (std::isfinite (values[i])) << points[i];
            // Absolute error near zero (what the difference quotient sees), relative beyond.
            worst = std::max (worst, std::abs (values[i] - expected) / std::max (1.0, std::abs (expected)));
        }
        EXPECT_LE (worst, 4e-16);
    }
}

// The quotients are a subtraction and a division, which every target rounds
// alike: each gives the plain loop's bits, at every count (full vectors and
// short tails), with neighbours that tie, nearly tie, straddle the threshold
// and lie far apart, and says how many were near.
TEST (LogCosh, EveryTargetsQuotientsMatchThePlainLoopToTheBit)
{
    constexpr double nearEqual = 1e-6;
    std::vector<double> x { 0.3, 0.3, 0.3 + 5e-7, 0.3 + 5e-7 + 1e-6, -4.0, 12.0, 12.0 - 2e-7, 0.1 };
    juce::Random random (17);
    while (x.size() < 200)
        x.push_back (random.nextInt (4) == 0 ? x.back() + (random.nextDouble() - 0.5) * 3e-6 : (random.nextDouble() - 0.5) * 40.0);
    std::vector<double> f (x.size());
    qir::syn::logcosh::run (x.data(), f.data(), static_cast<int> (x.size()), qir::syn::logcosh::library);

    for (const int count : { 0, 1, 3, 7, 8, 9, 63, 64, static_cast<int> (x.size()) - 1 })
    {
        std::vector<double> expected (static_cast<size_t> (count));
        int expectedNear = 0;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const double dx = x[i + 1] - x[i];
            const bool near = std::abs (dx) < nearEqual;
            expected[i] = near ? 0.0 : (f[i + 1] - f[i]) / dx;
            expectedNear += near ? 1 : 0;
        }
        if (count == static_cast<int> (x.size()) - 1)
        {
            ASSERT_GT (expectedNear, 10);
            ASSERT_LT (expectedNear, count - 10);
        }

        auto targets = logCoshTargets();
        targets.push_back (qir::syn::logcosh::library);
        for (const auto target : targets)
        {
            SCOPED_TRACE (testing::Message() << "count " << count << ", "
                                             << (target == qir::syn::logcosh::library ? "library" : qir::syn::simd::name (target)));
            std::vector<double> y (static_cast<size_t> (count) + 1, -1.0);
            EXPECT_EQ (qir::syn::logcosh::quotients (x.data(), f.data(), y.data(), count, nearEqual, target), expectedNear);
            const auto sameDouble = [] (double a, double b) { return std::memcmp (&a, &b, sizeof (a)) == 0; };
            EXPECT_TRUE (std::equal (expected.begin(), expected.end(), y.begin(), sameDouble));
            EXPECT_EQ (y[static_cast<size_t> (count)], -1.0) << "wrote past the end";
        }
    }
}

// Eight voices through the synthesiser that renders them together, against the
// same eight each rendering alone: the same samples to the bit.
TEST (VectorSynth, VoicesRenderedTogetherMatchVoicesRenderedAlone)
{
    std::atomic<float> values[9] { { 0.5f }, { 0.5f }, { 0.4f }, { 0.4f }, { 3000.0f }, { 0.01f }, { 0.3f }, { 0.6f }, { 0.2f } };
    VoiceParams params { &values[0], &values[1], &values[2], &values[3], &values[4], &values[5], &values[6], &values[7], &values[8] };

    VectorSynth together;
    std::vector<std::unique_ptr<qir::syn::VoicePool>> pools; // one a voice, outliving the voices
    juce::Synthesiser alone;
    together.addSound (new VectorSound());
    alone.addSound (new VectorSound());
    for (int i = 0; i < 8; ++i)
    {
        together.addVectorVoice (params);
        pools.push_back (std::make_unique<qir::syn::VoicePool> (1));
        auto* voice = new VectorVoice (params, *pools.back(), 0);
        alone.addVoice (voice);
        voice->prepare (44100.0);
    }
    together.prepare (44100.0);
    alone.setCurrentPlaybackSampleRate (44100.0);

    juce::Random random (3);
    for (int block = 0; block < 600; ++block)
    {
        const int length = 1 + random.nextInt (1000);
        juce::MidiBuffer midi;
        for (int e = 0; e < 3; ++e)
        {
            const int at = random.nextInt (length);
            switch (random.nextInt (4))
            {
                case 0:
                    midi.addEvent (juce::MidiMessage::noteOn (1, 30 + random.nextInt (70), juce::uint8 (1 + random.nextInt (127))), at);
                    break;
                case 1: midi.addEvent (juce::MidiMessage::noteOff (1, 30 + random.nextInt (70)), at); break;
                case 2: midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), at); break;
                default: break;
            }
        }
        if (block % 13 == 0)
            values[2] = block % 26 == 0 ? 0.0f : random.nextFloat(); // orbit on and off

        juce::AudioBuffer<float> a (2, length), b (2, length);
        a.clear();
        b.clear();
        together.renderNextBlock (a, midi, 0, length);
        alone.renderNextBlock (b, midi, 0, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_TRUE (sameBits (a.getSample (c, i), b.getSample (c, i))) << "block " << block << " sample " << i;
    }
}

// Every program, then the point driven onto the square's edges and corners with
// the orbit sweeping across them, notes enough to steal voices, bends, drive and
// volume ramps, block sizes from 1 to 2048; then everything released until the
// output is exact zeros on both paths.
TEST (FastPath, ProcessorStaysWithinAMillionthOfTheExactPath)
{
    struct Point
    {
        float x, y, orbit;
    };
    const Point points[] {
        { 0.5f, 0.5f, 0.4f }, { 0.0f, 0.0f, 0.0f },  { 1.0f, 1.0f, 0.0f },     { 0.0f, 1.0f, 0.3f }, { 1.0f, 0.0f, 1.0f },
        { 0.0f, 0.5f, 0.2f }, { 0.5f, 1.0f, 0.05f }, { 0.999f, 0.5f, 0.002f }, { 0.5f, 0.0f, 1.0f },
    };

    double worst = 0.0;
    double peak = 0.0;
    for (int program = 0; program < 4; ++program)
    {
        SCOPED_TRACE (program);
        VectorProcessor exact, fast;
        exact.useReference (&qir::syn::renderReference);
        for (auto* p : { &exact, &fast })
        {
            p->setCurrentProgram (program);
            p->prepareToPlay (48000.0, 2048);
        }

        juce::Random random (100 + program);
        const int blocks = 1500;
        for (int block = 0; block < blocks + 300; ++block)
        {
            const bool releasing = block >= blocks;
            const int length = releasing ? 1024 : 1 + random.nextInt (random.nextBool() ? 64 : 2048);
            juce::MidiBuffer midi;
            if (! releasing)
            {
                if (block % 4 == 0)
                    for (int n = random.nextInt (5); n >= 0; --n)
                        midi.addEvent (juce::MidiMessage::noteOn (1, 24 + random.nextInt (80), juce::uint8 (1 + random.nextInt (127))),
                                       random.nextInt (length));
                if (block % 3 == 1)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 24 + random.nextInt (80)), random.nextInt (length));
                if (block % 2 == 1)
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), random.nextInt (length));
            }
            else if (block == blocks)
            {
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            }

            if (! releasing && block % 150 == 75)
            {
                const auto& point = points[static_cast<size_t> (random.nextInt (static_cast<int> (std::size (points))))];
                const float rate = 0.02f + random.nextFloat() * 7.98f;
                for (auto* p : { &exact, &fast })
                {
                    setPlain (*p, "x", point.x);
                    setPlain (*p, "y", point.y);
                    setPlain (*p, "orbit", point.orbit);
                    setPlain (*p, "rate", rate);
                }
            }
            if (! releasing && block % 97 == 50)
            {
                const float drive = random.nextFloat();
                const float volume = -20.0f + 26.0f * random.nextFloat();
                for (auto* p : { &exact, &fast })
                {
                    setPlain (*p, "drive", drive);
                    setPlain (*p, "volume", volume);
                }
            }

            const auto a = render (exact, 2, length, midi);
            const auto b = render (fast, 2, length, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                {
                    const auto reference = static_cast<double> (a.getSample (c, i));
                    worst = std::max (worst, std::abs (reference - static_cast<double> (b.getSample (c, i))));
                    peak = std::max (peak, std::abs (reference));
                }
        }

        // Every tail has died away: both paths give exact zeros.
        const auto a = render (exact, 2, 512);
        const auto b = render (fast, 2, 512);
        EXPECT_EQ (a.getMagnitude (0, 512), 0.0f);
        EXPECT_EQ (b.getMagnitude (0, 512), 0.0f);
    }
    EXPECT_GT (peak, 0.3);
    EXPECT_LE (worst, 1e-6);
    std::printf ("largest difference from the exact path: %g (peak %g)\n", worst, peak);
}
