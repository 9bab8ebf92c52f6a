// The drive stage's skipped and shared work against a plain per-sample loop.
#include "lib/syn/DriveStage.h"
#include "lib/syn/LinearRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

using Channels = std::vector<std::vector<float>>;

// The drive stage as a plain per-sample loop: every sample through the formulas,
// no skipped block, no shared side, the library's log and cosh.
struct ReferenceDrive
{
    qir::syn::LinearRamp gain { 1.0f };
    double lastX[2] {}, lastF[2] {};

    // At rest: the bias point and its antiderivative, by the run-time library.
    ReferenceDrive()
    {
        const volatile double biasPoint = static_cast<double> (0.3f);
        for (int slot = 0; slot < 2; ++slot)
        {
            lastX[slot] = biasPoint;
            lastF[slot] = std::log (std::cosh (lastX[slot]));
        }
    }

    void process (Channels& channels, float drive)
    {
        gain.setTarget (1.0f + 23.0f * drive);
        const volatile double biasPoint = static_cast<double> (0.3f);
        const double bias = biasPoint;
        for (size_t i = 0; i < channels[0].size(); ++i)
        {
            const float g = gain.next();
            const auto normaliser = static_cast<float> (1.0 / std::tanh (static_cast<double> (g)));
            for (size_t c = 0; c < channels.size(); ++c)
            {
                const int slot = c == 0 ? 0 : 1;
                const double x = static_cast<double> (channels[c][i]) * static_cast<double> (g) + bias;
                const double f = std::log (std::cosh (x));
                const double dx = x - lastX[slot];
                const double y = std::abs (dx) < 1e-6 ? std::tanh ((x + lastX[slot]) * 0.5) : (f - lastF[slot]) / dx;
                channels[c][i] = normaliser * static_cast<float> (y - std::tanh (bias));
                lastX[slot] = x;
                lastF[slot] = f;
            }
        }
    }
};
} // namespace

// Silent blocks (at rest, after sound, during a gain ramp), sides that agree and
// sides that differ, mono: the stage gives the plain loop's samples to the bit.
TEST (DriveStage, ExactMathsMatchesThePlainLoopToTheBit)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        qir::syn::DriveStage stage;
        stage.setExactMaths (true);
        stage.prepare (960);
        ReferenceDrive reference;
        reference.gain.reset (960);

        std::mt19937 random (11);
        std::uniform_int_distribution<int> lengths (1, 700);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        int blocksSkipped = 0;
        for (int block = 0; block < 400; ++block)
        {
            const int length = lengths (random);
            Channels in (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (length)));
            const int kind = (block / 3) % 4; // runs of silence, equal sides, different sides, a mix
            for (int i = 0; i < length; ++i)
            {
                const float s = kind == 0 ? 0.0f : 0.8f * std::sin (0.01f * static_cast<float> (block * 700 + i));
                const auto at = static_cast<size_t> (i);
                in[0][at] = kind == 3 && i > length / 2 ? 0.0f : s;
                if (channels == 2)
                    in[1][at] = kind == 2 ? -0.5f * s : in[0][at];
            }
            const float drive = block % 10 == 0 ? unit (random) : (block % 10 == 5 ? 0.0f : 0.15f);

            Channels ours (in), theirs (in);
            float* pointers[2] { ours[0].data(), channels == 2 ? ours[1].data() : nullptr };
            stage.setDrive (drive);
            blocksSkipped += stage.process (pointers, channels, length) ? 1 : 0;
            reference.process (theirs, drive);

            for (size_t c = 0; c < ours.size(); ++c)
                for (size_t i = 0; i < ours[c].size(); ++i)
                    ASSERT_TRUE (sameBits (ours[c][i], theirs[c][i]))
                        << "block " << block << " channel " << c << " sample " << i << ": " << ours[c][i] << " vs " << theirs[c][i];
        }
        EXPECT_GT (blocksSkipped, 20); // the silent runs really took the short way
    }
}
