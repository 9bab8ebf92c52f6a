/*
 * Precomputes a bit-reversal table and half a period of cosines and sines for one block size.
 * perform then runs an in-place iterative radix-2 FFT over those tables and writes the magnitudes
 * of bins 0 to n/2.
 */
#include "tools/render/Spectrum.h"

#include <cassert>
#include <cmath>

namespace render
{
MagnitudeSpectrum::MagnitudeSpectrum (int order)
{
    assert (order >= 1 && order <= 24);
    const int n = 1 << order;
    reversed.resize (static_cast<size_t> (n));
    // r is i with its low order bits reversed, e.g. order 3 maps i = 1 (001) to 4 (100).
    for (int i = 0; i < n; ++i)
    {
        int r = 0;
        for (int bit = 0; bit < order; ++bit)
            r |= ((i >> bit) & 1) << (order - 1 - bit);
        reversed[static_cast<size_t> (i)] = r;
    }
    const double pi = 3.14159265358979323846;
    // Half a period is enough because k * stride stays below n / 2 for every span.
    for (int k = 0; k < n / 2; ++k)
    {
        cosines.push_back (std::cos (2.0 * pi * k / n));
        sines.push_back (std::sin (2.0 * pi * k / n));
    }
    real.resize (static_cast<size_t> (n));
    imag.resize (static_cast<size_t> (n));
}

void MagnitudeSpectrum::perform (const float* signal, float* magnitudes) noexcept
{
    const auto n = reversed.size();
    for (size_t i = 0; i < n; ++i)
    {
        // Placing the input at bit-reversed positions lets the butterflies work in place, starting
        // from the smallest span.
        real[static_cast<size_t> (reversed[i])] = static_cast<double> (signal[i]);
        imag[static_cast<size_t> (reversed[i])] = 0.0;
    }

    // Butterflies of doubling span; twiddle e^(-2 pi i k / span), read with a
    // stride from the full-size table.
    for (size_t span = 2; span <= n; span *= 2)
    {
        const size_t half = span / 2, stride = n / span;
        for (size_t start = 0; start < n; start += span)
            for (size_t k = 0; k < half; ++k)
            {
                const double c = cosines[k * stride], s = sines[k * stride];
                const size_t a = start + k, b = a + half;
                // (br, bi) is the b term times e^(-i theta), expanded with c = cos theta and s =
                // sin theta.
                const double br = real[b] * c + imag[b] * s;
                const double bi = imag[b] * c - real[b] * s;
                real[b] = real[a] - br;
                imag[b] = imag[a] - bi;
                real[a] += br;
                imag[a] += bi;
            }
    }

    // n / 2 + 1 bins are written, e.g. 5 for n = 8, so magnitudes must hold that many.
    for (size_t k = 0; k <= n / 2; ++k)
        magnitudes[k] = static_cast<float> (std::hypot (real[k], imag[k]));
}
} // namespace render
