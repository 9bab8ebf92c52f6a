/*
 * Works out the low-pass coefficients from the cutoff and the sample rate, and does so again only
 * when either one changes; prepare stores the rate and clears the state.
 */
#include "lib/syn/SvfLowpass.h"

#include <algorithm>
#include <cmath>

namespace qir::syn
{
namespace
{
constexpr double pi = 3.141592653589793238;
} // namespace

void SvfLowpass::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void SvfLowpass::setCutoff (float hertz) noexcept
{
    // cutoffUsed starts as NaN, which equals nothing, so the first call always computes.
    if (hertz == cutoffUsed && sampleRate == sampleRateUsed)
        return; // the same coefficients again
    cutoffUsed = hertz;
    sampleRateUsed = sampleRate;

    const float ceiling = static_cast<float> (0.49 * sampleRate);
    // Limited to 20 Hz and 0.49 of the rate, which keeps tan away from its pole: at 44100 Hz,
    // 30000 Hz becomes 21609 Hz.
    const float effective = hertz < 20.0f ? 20.0f : std::min (hertz, ceiling);
    g = static_cast<float> (std::tan (static_cast<double> (effective) * pi / sampleRate));
    k = 1.3513514f;
    a1 = 1.0f / ((k + g) * g + 1.0f);
    a2 = a1 * g;
    a3 = a2 * g;
}

void SvfLowpass::reset() noexcept
{
    ic1eq = 0.0f;
    ic2eq = 0.0f;
}
} // namespace qir::syn
