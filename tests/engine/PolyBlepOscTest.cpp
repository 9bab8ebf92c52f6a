/*
 * Checks the oscillator's four shapes against worked samples, a still phase at zero increment, an
 * exact wrap to zero, a pulse with no DC at several widths, and a phase kept inside one cycle even
 * when a sample steps a whole cycle or more. Each test builds its oscillator with makeOsc and
 * reads samples through next, which picks the method by Shape.
 */
#include "lib/syn/PolyBlepOsc.h"

#include <gtest/gtest.h>

#include <cmath>

using qir::syn::PolyBlepOsc;

namespace
{
enum class Shape { saw, pulse, triangle, sine };

// The sine case breaks out of the switch to the return below, so every path returns a value
// without a default label.
float next (PolyBlepOsc& osc, Shape shape)
{
    switch (shape)
    {
        case Shape::saw: return osc.nextSaw();
        case Shape::pulse: return osc.nextPulse();
        case Shape::triangle: return osc.nextTriangle();
        case Shape::sine: break;
    }
    return osc.nextSine();
}

// The increment is written after reset, so the step given here is the one the samples use.
PolyBlepOsc makeOsc (double phase, double increment)
{
    PolyBlepOsc osc;
    osc.reset (phase);
    osc.increment = increment;
    return osc;
}
} // namespace

TEST (PolyBlepOsc, WorkedValues)
{
    struct Case
    {
        const char* what;
        Shape shape;
        double phase, increment;
        float first, second;
    };
    // Saw mid-ramp follows 2·phase−1: phase 0.5 gives 0, then 0.51 gives 0.02. Across the wrap at
    // 0.95 with step 0.1 it gives 0.65 then −0.65 rather than jumping from near 1 to near −1.
    const Case cases[] {
        { "saw mid-ramp", Shape::saw, 0.5, 0.01, 0.0f, 0.02f },
        { "saw before the wrap", Shape::saw, 0.95, 0.1, 0.65f, -0.65f },
        { "pulse high", Shape::pulse, 0.25, 0.01, 1.0f, 1.0f },
        { "pulse low", Shape::pulse, 0.75, 0.01, -1.0f, -1.0f },
        { "triangle bottom", Shape::triangle, 0.0, 0.25, -1.0f, 0.0f },
        { "triangle top", Shape::triangle, 0.5, 0.25, 1.0f, 0.0f },
        { "sine zero", Shape::sine, 0.0, 0.25, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto osc = makeOsc (c.phase, c.increment);
        EXPECT_NEAR (next (osc, c.shape), c.first, 1e-6f);
        EXPECT_NEAR (next (osc, c.shape), c.second, 1e-6f);
    }
}

TEST (PolyBlepOsc, ZeroIncrementHoldsEveryShapeStill)
{
    for (auto shape : { Shape::saw, Shape::pulse, Shape::triangle, Shape::sine })
        for (double phase : { 0.0, 0.3, 0.999 })
        {
            auto osc = makeOsc (phase, 0.0);
            const float first = next (osc, shape);
            ASSERT_TRUE (std::isfinite (first));
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ (next (osc, shape), first) << static_cast<int> (shape) << " at " << phase;
            // With no increment the phase is compared exactly, not within a tolerance.
            EXPECT_EQ (osc.phase, phase);
        }
}

TEST (PolyBlepOsc, PhasePlusIncrementOfExactlyOneWrapsToZero)
{
    // 0.75 + 0.25 is exactly 1.0 in binary, so the phase must come out as 0, never 1.0.
    auto osc = makeOsc (0.75, 0.25);
    osc.nextSaw();
    EXPECT_EQ (osc.phase, 0.0);
}

TEST (PolyBlepOsc, PulseHasNoDcAtAnyWidth)
{
    for (float width : { 0.1f, 0.25f, 0.5f, 0.8f })
    {
        auto osc = makeOsc (0.0, 1.0 / 100.0);
        osc.pulseWidth = width;
        double sum = 0.0;
        // 5000 samples at 100 samples per cycle is exactly 50 whole cycles, so the mean covers no
        // partial cycle.
        for (int i = 0; i < 100 * 50; ++i)
            sum += static_cast<double> (osc.nextPulse());
        EXPECT_NEAR (sum / (100 * 50), 0.0, 1e-3) << width;
    }
}

// A high note bent up at a low host rate steps a whole cycle or more per sample.
TEST (PolyBlepOsc, PhaseStaysInACycleWhateverTheIncrement)
{
    for (double increment : { 0.999, 1.0, 1.277, 1.76, 3.5 })
        for (auto shape : { Shape::saw, Shape::pulse, Shape::triangle, Shape::sine })
        {
            auto osc = makeOsc (0.37, increment);
            for (int i = 0; i < 10000; ++i)
            {
                const float out = next (osc, shape);
                ASSERT_TRUE (osc.phase >= 0.0 && osc.phase < 1.0) << increment << " sample " << i;
                ASSERT_LE (std::abs (out), 3.0f) << increment << " sample " << i;
            }
        }
}
