#pragma once

#include <vector>

namespace render
{
// The magnitude spectrum of a block of real samples, by a radix-2 FFT in double
// precision: what the picture and the tool's tests read, without a DSP library.
class MagnitudeSpectrum
{
public:
    // Blocks of 2^order samples, order from 1 to 24.
    explicit MagnitudeSpectrum (int order);

    int size() const noexcept { return static_cast<int> (reversed.size()); }

    // magnitudes[k] = |X[k]| for k = 0 .. size() / 2 of the size() samples of
    // signal (unscaled: a full-scale sine on bin k reads size() / 2 there).
    void perform (const float* signal, float* magnitudes) noexcept;

private:
    std::vector<int> reversed;      // each index with its bits reversed
    std::vector<double> cosines;    // cos(2 pi k / size), k < size / 2
    std::vector<double> sines;      // sin(2 pi k / size), k < size / 2
    std::vector<double> real, imag; // the transform in place
};
} // namespace render
