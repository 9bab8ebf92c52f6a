// The voices' lanes alone, per vector unit: held notes with the orbit turning,
// rendered block after block. Plain C++ and the engine, so it builds and runs
// wherever the engine does (a Windows build under Wine among them). Figures
// only: median wall time of five passes, never a pass or a fail.
#include "lib/syn/SimdTargets.h"
#include "lib/syn/SvfLowpass.h"
#include "lib/syn/VoiceLanes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using qir::syn::VoiceLanes;

namespace
{
constexpr double rate = 48000.0;

// Held notes as the plug-in's voices hand them to the lanes: a chord, the
// point off centre and orbiting, the envelope sustaining.
VoiceLanes heldChord (int voices)
{
    static constexpr int notes[] { 48, 55, 60, 64, 67, 72, 76, 79 };
    VoiceLanes lanes;
    lanes.count = voices;
    qir::syn::SvfLowpass filter;
    filter.prepare (rate);
    filter.setCutoff (3000.0f);
    const double orbitStep = 0.4 / rate;
    for (int j = 0; j < voices; ++j)
    {
        const double frequency = 440.0 * std::exp2 ((notes[j] - 69) / 12.0);
        lanes.increment[j] = frequency / rate;
        lanes.subIncrement[j] = 0.5 * frequency / rate;
        const double subStep = 6.283185307179586 * lanes.subIncrement[j];
        lanes.subStepSin[j] = std::sin (subStep);
        lanes.subStepCos[j] = std::cos (subStep);
        lanes.orbitStep[j] = orbitStep;
        lanes.orbitStepSin[j] = std::sin (orbitStep * VoiceLanes::orbitTwoPi);
        lanes.orbitStepCos[j] = std::cos (orbitStep * VoiceLanes::orbitTwoPi);
        lanes.pointX[j] = 0.3f;
        lanes.pointY[j] = 0.6f;
        lanes.radius[j] = 0.2f;
        lanes.pulseWidth[j] = 0.5f;
        lanes.gain[j] = 0.85f;
        lanes.a1[j] = filter.a1;
        lanes.a2[j] = filter.a2;
        lanes.a3[j] = filter.a3;
        lanes.sustain[j] = 0.7f;
        lanes.level[j] = 0.7f;
        lanes.stage[j] = 3; // sustain
        lanes.afterAttack[j] = 2;
        lanes.sawPhase[j] = 0.1 * j;
        lanes.pulsePhase[j] = 0.2 + 0.05 * j;
        lanes.trianglePhase[j] = 0.7 - 0.03 * j;
        lanes.subPhase[j] = 0.05 * j;
        lanes.orbitAge[j] = lanes.subAge[j] = VoiceLanes::unseeded;
    }
    return lanes;
}

// Microseconds per block: the median of five passes of about 0.2 s each.
double microsecondsPerBlock (VoiceLanes::Kernel kernel, int voices, int block)
{
    auto lanes = heldChord (voices);
    std::vector<float> left (static_cast<size_t> (block)), right (static_cast<size_t> (block));
    const int blocks = std::max (8, 2000000 / (block * std::max (voices, 1)));
    std::vector<double> passes;
    for (int pass = 0; pass < 6; ++pass)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            lanes.render (left.data(), right.data(), block, kernel);
        }
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        if (pass > 0) // the first warms the caches
            passes.push_back (spent.count() / blocks);
    }
    std::sort (passes.begin(), passes.end());
    return passes[passes.size() / 2];
}

} // namespace

int main()
{
    std::printf ("%-22s %6s %6s %14s %20s\n", "kernel", "voices", "block", "us per block", "ns per voice-sample");
    const auto run = [] (const char* name, VoiceLanes::Kernel kernel) {
        for (int voices : { 1, 2, 4, 8 })
            for (int block : { 32, 512 })
            {
                const double us = microsecondsPerBlock (kernel, voices, block);
                std::printf ("%-22s %6d %6d %14.2f %20.2f\n", name, voices, block, us, 1000.0 * us / (voices * block));
            }
    };
    // Every target this CPU runs, the best first, at its own width and narrow.
    for (auto targets = VoiceLanes::targets(); targets != 0; targets &= targets - 1)
    {
        const auto target = targets & -targets;
        for (bool narrow : { false, true })
        {
            char name[64];
            std::snprintf (name, sizeof (name), "%s%s", qir::syn::simd::name (target), narrow ? " narrow" : "");
            run (name, { target, narrow });
        }
    }
    std::printf ("the plug-in takes, for 1, 2, 4 and 8 voices:");
    for (int voices : { 1, 2, 4, 8 })
    {
        const auto kernel = VoiceLanes::fastestFor (voices);
        std::printf (" %s%s", qir::syn::simd::name (kernel.target), kernel.narrow ? " narrow" : "");
    }
    std::printf ("\n");
    return 0;
}
