#pragma once

#include "lib/syn/PolyBlepResidual.h"

#include <cmath>

namespace qir::syn
{
// One-sample oscillator: saw and pulse band-limited with the two-sample
// polynomial residual, triangle and sine computed directly. Double precision
// inside, single precision out. The voices' lanes render from its phases; its
// own sample calls are the exact path they are held to.
struct PolyBlepOsc
{
    double sampleRate = 44100.0;
    double phase = 0.0;
    double increment = 0.0;
    float pulseWidth = 0.5f;

    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    void setFrequency (double hertz) noexcept { increment = hertz / sampleRate; }
    void reset (double startPhase) noexcept { phase = startPhase; }

    float nextSaw() noexcept
    {
        const double t = phase;
        const double out = 2.0 * t - 1.0 - polyblep::residual (t, increment);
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
        const double out = naive + polyblep::residual (t, increment) - polyblep::residual (t2, increment) - (2.0 * width - 1.0);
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

    static constexpr double twoPi = 6.283185307179586;

private:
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
