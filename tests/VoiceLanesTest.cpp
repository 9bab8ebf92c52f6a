// The voices' vector lanes: the open envelope against the framework's, every
// kernel against the baseline's, and steps of a whole cycle or more (a high
// note at a low host rate), which take the lanes' careful path.
#include "TestHelpers.h"
#include "lib/syn/Adsr.h"
#include "lib/syn/PolyBlepOsc.h"
#include "lib/syn/ReferenceVoices.h"
#include "lib/syn/SimdTargets.h"
#include "lib/syn/VoiceLanes.h"
#include "plugin/VectorVoice.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using qir::syn::VoiceLanes;

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// Voices of one pool driven directly, so a test can choose how they render.
struct VoiceSet
{
    explicit VoiceSet (double sampleRate, int count = 8, bool exact = false) : pool (count)
    {
        for (int i = 0; i < count; ++i)
        {
            voices.push_back (std::make_unique<VectorVoice> (params, pool, i));
            voices.back()->prepare (sampleRate);
        }
        if (exact)
            pool.useReference (&qir::syn::renderReference);
    }

    void render (juce::AudioBuffer<float>& buffer, int length, std::optional<VoiceLanes::Kernel> kernel = std::nullopt)
    {
        std::vector<VectorVoice*> all;
        for (auto& voice : voices)
            all.push_back (voice.get());
        VectorVoice::renderTogether (all.data(), static_cast<int> (all.size()), buffer.getWritePointer (0), buffer.getWritePointer (1),
                                     length, kernel);
    }

    std::atomic<float> values[9] { { 0.3f }, { 0.6f }, { 0.4f }, { 2.0f }, { 6000.0f }, { 0.01f }, { 0.2f }, { 0.7f }, { 0.05f } };
    VoiceParams params { &values[0], &values[1], &values[2], &values[3], &values[4], &values[5], &values[6], &values[7], &values[8] };
    qir::syn::VoicePool pool;
    std::vector<std::unique_ptr<VectorVoice>> voices;
};

// The same random notes, releases, bends and parameter moves for every set.
struct Script
{
    juce::Random random;
    int lowestNote, highestNote;

    void step (std::vector<VoiceSet*> sets, int block)
    {
        const int voice = random.nextInt (8);
        const int action = random.nextInt (5);
        const int note = lowestNote + random.nextInt (highestNote - lowestNote + 1);
        const float velocity = random.nextFloat();
        const int wheel = random.nextInt (16384);
        const int parameter = random.nextInt (9);
        static const float lows[9] { 0.0f, 0.0f, 0.0f, 0.02f, 20.0f, 0.001f, 0.001f, 0.0f, 0.001f };
        static const float highs[9] { 1.0f, 1.0f, 1.0f, 8.0f, 20000.0f, 0.5f, 1.0f, 1.0f, 1.0f };
        const float value = lows[parameter] + random.nextFloat() * (highs[parameter] - lows[parameter]);
        for (auto* set : sets)
        {
            auto& v = *set->voices[static_cast<size_t> (voice) % set->voices.size()];
            switch (action)
            {
                case 0:
                case 1: v.startNote (note, velocity, nullptr, wheel); break;
                case 2: v.stopNote (0.0f, true); break;
                case 3: v.pitchWheelMoved (wheel); break;
                default: break;
            }
            if (block % 9 == 0)
                set->values[parameter] = parameter == 2 && block % 18 == 0 ? 0.0f : value; // the orbit off now and then
        }
    }
};

// Every kernel this build compiled and this CPU runs but the baseline's,
// which the others are held to, with their names.
const VoiceLanes::Kernel baselineKernel { VoiceLanes::baselineTarget(), false };

std::vector<std::pair<VoiceLanes::Kernel, std::string>> otherKernels()
{
    std::vector<std::pair<VoiceLanes::Kernel, std::string>> kernels;
    for (auto targets = VoiceLanes::targets(); targets != 0; targets &= targets - 1)
        for (bool narrow : { false, true })
        {
            const VoiceLanes::Kernel kernel { targets & -targets, narrow };
            if (kernel.target != baselineKernel.target || kernel.narrow != baselineKernel.narrow)
                kernels.push_back ({ kernel, std::string (qir::syn::simd::name (kernel.target)) + (narrow ? " narrow" : "") });
        }
    return kernels;
}

} // namespace

// Random settings, stage changes at every point of every stage, settings changed
// mid-stage: every sample and every state the same as the framework's.
TEST (Adsr, GivesTheFrameworksSamplesToTheBit)
{
    juce::Random random (21);
    for (double sampleRate : { 44100.0, 48000.0, 96000.0, 8000.0 })
    {
        SCOPED_TRACE (sampleRate);
        qir::syn::Adsr ours;
        juce::ADSR theirs;
        ours.setSampleRate (sampleRate);
        theirs.setSampleRate (sampleRate);

        for (int step = 0; step < 4000; ++step)
        {
            switch (random.nextInt (6))
            {
                case 0:
                {
                    // Zero times (an instant stage) and zero or full sustain, as well as the usual.
                    auto time = [&random] { return random.nextInt (4) == 0 ? 0.0f : random.nextFloat() * 0.02f; };
                    const float sustain = random.nextInt (4) == 0 ? static_cast<float> (random.nextInt (2)) : random.nextFloat();
                    const float a = time(), d = time(), r = time();
                    ours.setParameters ({ a, d, sustain, r });
                    theirs.setParameters ({ a, d, sustain, r });
                    break;
                }
                case 1:
                    ours.noteOn();
                    theirs.noteOn();
                    break;
                case 2:
                    ours.noteOff();
                    theirs.noteOff();
                    break;
                case 3:
                    if (random.nextInt (8) == 0)
                    {
                        ours.reset();
                        theirs.reset();
                    }
                    break;
                default: break;
            }

            for (int n = random.nextInt (300); n > 0; --n)
                ASSERT_TRUE (sameBits (ours.getNextSample(), theirs.getNextSample())) << "step " << step;
            ASSERT_EQ (ours.isActive(), theirs.isActive()) << "step " << step;
        }
    }
}

// Each kernel this machine runs (every vector target this build compiled and
// this CPU has, at full width and narrow) renders the same voices to the same
// bits as the baseline's, from one voice to eight, at a usual rate and at one
// where high notes step by more than a cycle per sample.
TEST (VoiceLanes, EveryKernelGivesTheSameSamples)
{
    const auto kernels = otherKernels();
    ASSERT_NE (VoiceLanes::targets() & baselineKernel.target, 0);
    for (const auto& [kernel, name] : kernels)
    {
        std::printf ("comparing %s with the baseline's %s\n", name.c_str(), qir::syn::simd::name (baselineKernel.target));
        for (double sampleRate : { 48000.0, 2000.0 })
            for (int count : { 1, 3, 8 })
            {
                SCOPED_TRACE (testing::Message() << name << ", " << sampleRate << " Hz, " << count << " voices");
                VoiceSet baseline (sampleRate, count), other (sampleRate, count);
                Script script { juce::Random (count), 30, 110 };

                juce::Random lengths (9);
                double peak = 0.0;
                for (int block = 0; block < 400; ++block)
                {
                    script.step ({ &baseline, &other }, block);
                    const int length = 1 + lengths.nextInt (700);
                    juce::AudioBuffer<float> x (2, length), y (2, length);
                    x.clear();
                    y.clear();
                    baseline.render (x, length, baselineKernel);
                    other.render (y, length, kernel);
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < length; ++i)
                            ASSERT_TRUE (sameBits (x.getSample (c, i), y.getSample (c, i))) << "block " << block << " sample " << i;
                    peak = std::max (peak, static_cast<double> (x.getMagnitude (0, length)));
                }
                EXPECT_GT (peak, 0.05);
            }
    }
}

// A high note at a low rate steps a whole cycle or more per sample: the lanes
// take PolyBlepOsc's own step there and stay with the exact path.
TEST (VoiceLanes, StepsOfAWholeCycleStayWithTheExactPath)
{
    constexpr double rate = 2000.0;
    VoiceSet fast (rate), exact (rate, 8, true);
    Script script { juce::Random (4), 90, 127 }; // 1.5 to 12.5 kHz: many steps of more than a cycle

    juce::Random lengths (5);
    double worst = 0.0, peak = 0.0;
    for (int block = 0; block < 600; ++block)
    {
        script.step ({ &fast, &exact }, block);
        const int length = 1 + lengths.nextInt (300);
        juce::AudioBuffer<float> x (2, length), y (2, length);
        x.clear();
        y.clear();
        fast.render (x, length);
        exact.render (y, length);
        for (int i = 0; i < length; ++i)
        {
            ASSERT_TRUE (std::isfinite (x.getSample (0, i)));
            worst = std::max (worst, std::abs (static_cast<double> (x.getSample (0, i)) - static_cast<double> (y.getSample (0, i))));
            peak = std::max (peak, std::abs (static_cast<double> (y.getSample (0, i))));
        }
    }
    EXPECT_GT (peak, 0.05);
    EXPECT_LE (worst, 1e-6);
}

// The orbit's and the sub's sine and cosine are seeded for all lanes at once:
// every kernel gives the same seeds to the bit, each within two ulps of the
// library's, on both sides of every quarter turn and across the phase range.
TEST (VoiceLanes, SeedsMatchTheLibraryInEveryKernel)
{
    std::vector<double> phases { 0.0, 1e-12, 0.125, 0.25 - 1e-12, 0.25, 0.25 + 1e-12, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0 - 1e-12 };
    juce::Random random (31);
    while (phases.size() % VoiceLanes::width != 0 || phases.size() < 400)
        phases.push_back (random.nextDouble());

    // One sample at each phase: its seed stands unstepped in the carried turn.
    const auto seedsOf = [&] (VoiceLanes::Kernel kernel, size_t first) {
        VoiceLanes lanes;
        lanes.count = VoiceLanes::width;
        for (int j = 0; j < VoiceLanes::width; ++j)
        {
            lanes.orbitPhase[j] = lanes.subPhase[j] = phases[first + static_cast<size_t> (j)];
            lanes.radius[j] = 0.5f;
            lanes.subStepCos[j] = lanes.orbitStepCos[j] = 1.0;
            lanes.orbitAge[j] = lanes.subAge[j] = VoiceLanes::unseeded;
        }
        float left = 0.0f, right = 0.0f;
        lanes.render (&left, &right, 1, kernel);
        return lanes;
    };

    double worst = 0.0;
    for (size_t first = 0; first < phases.size(); first += VoiceLanes::width)
    {
        const auto reference = seedsOf (baselineKernel, first);
        for (int j = 0; j < VoiceLanes::width; ++j)
        {
            const double phase = phases[first + static_cast<size_t> (j)];
            const double expected[4] { std::sin (phase * VoiceLanes::orbitTwoPi), std::cos (phase * VoiceLanes::orbitTwoPi),
                                       std::sin (qir::syn::PolyBlepOsc::twoPi * phase), std::cos (qir::syn::PolyBlepOsc::twoPi * phase) };
            for (int k = 0; k < 4; ++k)
            {
                const double error = std::abs (reference.turn[k][j] - expected[k]);
                const double ulp = std::nextafter (std::abs (expected[k]), 2.0) - std::abs (expected[k]);
                worst = std::max (worst, error / ulp);
                ASSERT_LE (error, 2.0 * ulp) << "phase " << phase << ", turn " << k;
            }
        }
        for (const auto& [kernel, name] : otherKernels())
        {
            const auto other = seedsOf (kernel, first);
            EXPECT_EQ (std::memcmp (other.turn, reference.turn, sizeof (reference.turn)), 0) << name;
        }
    }
    std::printf ("largest seed error: %.2f ulp\n", worst);
}
