// The render tool's FFT, held against the transform's definition.

#include "tools/render/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#ifdef RORORA_RENDER_TOOL

namespace
{
constexpr double pi = 3.14159265358979323846;

// |X[k]| summed straight from the definition.
std::vector<double> directMagnitudes (const std::vector<float>& signal)
{
    const auto n = signal.size();
    std::vector<double> magnitudes;
    for (size_t k = 0; k <= n / 2; ++k)
    {
        std::complex<double> sum;
        for (size_t i = 0; i < n; ++i)
            sum +=
                static_cast<double> (signal[i]) * std::polar (1.0, -2.0 * pi * static_cast<double> (k * i % n) / static_cast<double> (n));
        magnitudes.push_back (std::abs (sum));
    }
    return magnitudes;
}
} // namespace

// Every bin of noise agrees with the definition, at the smallest size, at odd
// and even orders (the bit reversal's middle), and at a size the picture uses.
TEST (RenderSpectrum, MatchesTheDefinitionBinForBin)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (const int order : { 1, 2, 5, 8, 12 })
    {
        SCOPED_TRACE (order);
        render::MagnitudeSpectrum fft (order);
        ASSERT_EQ (fft.size(), 1 << order);
        std::vector<float> signal (static_cast<size_t> (fft.size()));
        for (auto& sample : signal)
            sample = noise (random);
        std::vector<float> magnitudes (signal.size() / 2 + 1, -1.0f);
        fft.perform (signal.data(), magnitudes.data());
        const auto expected = directMagnitudes (signal);
        for (size_t k = 0; k < expected.size(); ++k)
            ASSERT_NEAR (magnitudes[k], expected[k], 1e-5 * (1.0 + expected[k])) << "bin " << k;
    }
}

// A full-scale cosine on a bin reads half the size there and nothing elsewhere;
// a constant reads the sum at bin 0. The same object serves block after block.
TEST (RenderSpectrum, PureToneAndConstantLandOnTheirBins)
{
    render::MagnitudeSpectrum fft (10);
    const int n = fft.size();
    std::vector<float> signal (static_cast<size_t> (n)), magnitudes (static_cast<size_t> (n / 2 + 1));
    for (const int bin : { 1, 37, n / 2 - 1 })
    {
        SCOPED_TRACE (bin);
        for (int i = 0; i < n; ++i)
            signal[static_cast<size_t> (i)] = static_cast<float> (std::cos (2.0 * pi * bin * i / n));
        fft.perform (signal.data(), magnitudes.data());
        for (int k = 0; k <= n / 2; ++k)
            ASSERT_NEAR (magnitudes[static_cast<size_t> (k)], k == bin ? n / 2.0 : 0.0, 1e-3) << "bin " << k;
    }
    std::fill (signal.begin(), signal.end(), 0.25f);
    fft.perform (signal.data(), magnitudes.data());
    EXPECT_NEAR (magnitudes[0], 0.25 * n, 1e-3);
    EXPECT_NEAR (magnitudes[1], 0.0, 1e-3);
}

#endif
