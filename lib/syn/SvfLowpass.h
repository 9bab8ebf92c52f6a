/*
 * Holds the coefficients and two integrator states; call setCutoff before process, because a1 to
 * a3 start at zero and give silence.
 */
#pragma once

#include <limits>

namespace qir::syn
{
// Trapezoidal state-variable filter; only the low-pass output is used.
struct SvfLowpass
{
    double sampleRate = 44100.0;
    float g = 0.0f;
    float k = 1.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float ic1eq = 0.0f;
    float ic2eq = 0.0f;
    float cutoffUsed = std::numeric_limits<float>::quiet_NaN();
    double sampleRateUsed = 0.0;

    void prepare (double newSampleRate) noexcept;
    void setCutoff (float hertz) noexcept;
    void reset() noexcept;

    float process (float in) noexcept
    {
        // Each sample rewrites ic1eq and ic2eq from the new input; the band value only feeds that
        // state.
        const float d = in - ic2eq;
        const float band = a1 * ic1eq + a2 * d;
        const float low = ic2eq + a2 * ic1eq + a3 * d;
        ic1eq = 2.0f * band - ic1eq;
        ic2eq = 2.0f * low - ic2eq;
        return low;
    }
};
} // namespace qir::syn
