#pragma once

#include "lib/syn/PolyBlepResidual.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qir::syn
{
// One-sample oscillator: saw and pulse band-limited with the two-sample
// polynomial residual, triangle and sine computed directly. Double precision
// inside, single precision out.
struct PolyBlepOsc
{
    enum class Shape : std::int32_t { saw = 0, pulse = 1, triangle = 2, sine = 3 };

    double sampleRate = 44100.0;
    double phase = 0.0;
    double increment = 0.0;
    float pulseWidth = 0.5f;
    Shape shape = Shape::saw;

    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    void setFrequency (double hertz) noexcept { increment = hertz / sampleRate; }
    void reset (double startPhase) noexcept { phase = startPhase; }

    float next() noexcept
    {
        switch (shape)
        {
            case Shape::saw:      return nextSaw();
            case Shape::pulse:    return nextPulse();
            case Shape::triangle: return nextTriangle();
            case Shape::sine:
            default:              return nextSine();
        }
    }

    // Per-shape entry points: an owner whose shapes are fixed for a whole block
    // calls these directly and keeps the shape branch out of its sample loop.
    float nextSaw() noexcept
    {
        const double t = phase;
        const double out = 2.0 * t - 1.0 - residual (t, increment);
        advance();
        return static_cast<float> (out);
    }

    float nextPulse() noexcept
    {
        const double t = phase;
        const double width = static_cast<double> (pulseWidth);
        const double naive = t < width ? 1.0 : -1.0;
        double t2 = t + (1.0 - width);
        if (t2 >= 1.0)
            t2 -= 1.0;
        // The last term removes the pulse's mean, so no width carries DC.
        const double out = naive + residual (t, increment) - residual (t2, increment) - (2.0 * width - 1.0);
        advance();
        return static_cast<float> (out);
    }

    float nextTriangle() noexcept
    {
        const double out = 1.0 - 4.0 * std::abs (phase - 0.5);
        advance();
        return static_cast<float> (out);
    }

    float nextSine() noexcept
    {
        const double out = std::sin (twoPi * phase);
        advance();
        return static_cast<float> (out);
    }

    // Runs of one shape in two passes: the phases (the only serial part; an owner
    // with several oscillators can interleave their takePhase() calls so the
    // chains overlap), then every sample from its phase with selects instead of
    // branches, which vectorises. The same operations as the one-sample calls,
    // so the same samples to the bit.
    double takePhase() noexcept
    {
        const double t = phase;
        advance();
        return t;
    }

    // Away from the steps the residual is zero and the sample is the naive
    // shape; a second, sparse pass gives the few samples near a step the full
    // formula (subtracting a zero residual changes no bit, so this is exact).
    static void sawsFromPhases (const double* phases, double d, float* out, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<float> (2.0 * phases[i] - 1.0);
        for (int i = 0; i < count; ++i)
        {
            const double t = phases[i];
            if (nearStep (t, d))
                out[i] = static_cast<float> (2.0 * t - 1.0 - residual (t, d));
        }
    }

    static void pulsesFromPhases (const double* phases, double d, float widthAsFloat, float* out, int count) noexcept
    {
        const double width = static_cast<double> (widthAsFloat);
        const double offset = 2.0 * width - 1.0;
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<float> ((phases[i] < width ? 1.0 : -1.0) - offset);
        for (int i = 0; i < count; ++i)
        {
            const double t = phases[i];
            double t2 = t + (1.0 - width);
            if (t2 >= 1.0)
                t2 -= 1.0;
            if (nearStep (t, d) || nearStep (t2, d))
            {
                const double naive = t < width ? 1.0 : -1.0;
                out[i] = static_cast<float> (naive + residual (t, d) - residual (t2, d) - offset);
            }
        }
    }

    static void trianglesFromPhases (const double* phases, float* out, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<float> (1.0 - 4.0 * std::abs (phases[i] - 0.5));
    }

    void nextSaws (float* out, int count) noexcept { nextRun (out, count, Shape::saw); }
    void nextPulses (float* out, int count) noexcept { nextRun (out, count, Shape::pulse); }
    void nextTriangles (float* out, int count) noexcept { nextRun (out, count, Shape::triangle); }

    // A run of sine samples from a phasor seeded with the library sine at the
    // run's first sample and turned by one step per sample: a few multiplies
    // instead of a sine call. The phase moves exactly as with nextSine(); over
    // runs of some tens of samples the values stay within about 1e-14 of it.
    struct SineRun
    {
        double s, c, stepSin, stepCos;

        float next() noexcept
        {
            const auto out = static_cast<float> (s);
            const double turned = s * stepCos + c * stepSin;
            c = c * stepCos - s * stepSin;
            s = turned;
            return out;
        }
    };

    // Seeded at the current phase; call takePhase() once per sample taken.
    // An owner running several runs at one frequency can pass the step's turn.
    SineRun startSineRun (double stepSin, double stepCos) const noexcept
    {
        return { std::sin (twoPi * phase), std::cos (twoPi * phase), stepSin, stepCos };
    }

    SineRun startSineRun() const noexcept
    {
        const double step = twoPi * increment;
        return startSineRun (std::sin (step), std::cos (step));
    }

    void nextSines (float* out, int count) noexcept
    {
        if (count <= 0)
            return;

        auto run = startSineRun();
        for (int i = 0; i < count; ++i)
        {
            out[i] = run.next();
            advance();
        }
    }

    static double residual (double u, double d) noexcept { return polyblep::residual (u, d); }
    static bool nearStep (double u, double d) noexcept { return polyblep::nearStep (u, d); }

    static constexpr double twoPi = 6.283185307179586;

private:
    static constexpr int runLength = 64;

    void nextRun (float* out, int count, Shape runShape) noexcept
    {
        double phases[runLength];
        for (int start = 0; start < count; start += runLength)
        {
            const int n = std::min (runLength, count - start);
            for (int i = 0; i < n; ++i)
                phases[i] = takePhase();
            if (runShape == Shape::saw)
                sawsFromPhases (phases, increment, out + start, n);
            else if (runShape == Shape::pulse)
                pulsesFromPhases (phases, increment, pulseWidth, out + start, n);
            else
                trianglesFromPhases (phases, out + start, n);
        }
    }

    void advance() noexcept
    {
        double t = phase + increment;
        if (t >= 1.0)
        {
            t -= 1.0;
            // Only a step of a whole cycle or more (a high note bent up at a
            // low host rate) gets past one subtraction.
            if (t >= 1.0)
                t -= std::floor (t);
        }
        phase = t;
    }
};
} // namespace qir::syn
