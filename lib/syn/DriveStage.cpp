#include "lib/syn/DriveStage.h"

#include "lib/syn/LogCosh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace qir::syn
{
namespace
{
constexpr int chunkSize = 64;

// True when every sample of every channel is +0.0 exactly (a -0.0 or anything
// else is processed, so the output stays the formula's to the bit).
bool holdsOnlyZeros (const float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        const float* samples = channels[c];
        std::uint32_t bits = 0;
        for (int i = 0; i < numSamples; ++i)
        {
            std::uint32_t word;
            std::memcpy (&word, samples + i, sizeof (word));
            bits |= word;
        }
        if (bits != 0)
            return false;
    }
    return true;
}
} // namespace

DriveStage::DriveStage()
{
    // Read through a volatile so tanh(bias) comes from the same library call as the
    // per-sample tanh: a compile-time constant can differ by an ulp, and silence
    // must cancel to exactly zero.
    const volatile double biasPoint = static_cast<double> (bias);
    const double b = biasPoint;
    biasOutput = std::tanh (b);
    restAntiderivativeExact = logcosh::exact (b);
    logcosh::run (&b, &restAntiderivativeFast, 1);
    rest();
}

void DriveStage::prepare (int rampSamples) noexcept
{
    gain.reset (rampSamples);
    rest();
}

// Silence sits at the bias point: memory restarted anywhere else would turn
// the first silent sample into a step, a click from a silent instrument.
void DriveStage::rest() noexcept
{
    const double b = static_cast<double> (bias);
    std::fill (std::begin (lastInput), std::end (lastInput), b);
    std::fill (std::begin (lastAntiderivative), std::end (lastAntiderivative),
               exactMaths ? restAntiderivativeExact : restAntiderivativeFast);
}

void DriveStage::setExactMaths (bool shouldBeExact) noexcept
{
    exactMaths = shouldBeExact;
    // A slot at rest takes the rest value of the maths now in use, so the
    // next step's quotient subtracts like from like.
    const double b = static_cast<double> (bias);
    for (int slot = 0; slot < 2; ++slot)
        if (lastInput[slot] == b)
            lastAntiderivative[slot] = exactMaths ? restAntiderivativeExact : restAntiderivativeFast;
}

bool DriveStage::isAtRest (int numChannels) const noexcept
{
    const double b = static_cast<double> (bias);
    return lastInput[0] == b && (numChannels < 2 || lastInput[1] == b);
}

// Every sample of a silent block sits at the bias point, whatever the gain, so
// each one takes the near-equal branch and yields tanh(bias) - tanh(bias) = 0.
// Only the gain ramp and the antiderivative's bookkeeping move.
void DriveStage::skipSilence (int numChannels, int numSamples) noexcept
{
    if (gain.isMoving())
        for (int i = 0; i < numSamples; ++i)
            gain.next(); // a ramp's per-sample steps, not skip()'s single multiply

    const double rest = exactMaths ? restAntiderivativeExact : restAntiderivativeFast;
    lastAntiderivative[0] = rest;
    if (numChannels > 1)
        lastAntiderivative[1] = rest;
}

bool DriveStage::process (float* const* channels, int numChannels, int numSamples, bool knownZeros) noexcept
{
    if (numChannels <= 0 || numSamples <= 0)
        return numSamples <= 0;

    if (isAtRest (numChannels) && (knownZeros || holdsOnlyZeros (channels, numChannels, numSamples)))
    {
        skipSilence (numChannels, numSamples);
        return true;
    }

    // The voices write the same samples to both sides; while the two sides'
    // states agree too, the second is a copy of the first, to the bit.
    const bool sidesAgree = numChannels == 2 && lastInput[0] == lastInput[1] && lastAntiderivative[0] == lastAntiderivative[1]
                            && std::memcmp (channels[0], channels[1], sizeof (float) * static_cast<size_t> (numSamples)) == 0;
    const int channelsToRun = sidesAgree ? 1 : numChannels;

    float gains[chunkSize];
    float normalisers[chunkSize];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - start);

        if (gain.isMoving())
        {
            for (int i = 0; i < length; ++i)
            {
                gains[i] = gain.next();
                normalisers[i] = normaliserFor (gains[i]);
            }
        }
        else
        {
            // A steady gain: its per-sample steps would return the target each time.
            const float g = gain.getTarget();
            std::fill (gains, gains + length, g);
            std::fill (normalisers, normalisers + length, normaliserFor (g));
        }

        for (int c = 0; c < channelsToRun; ++c)
            processChunk (channels[c] + start, length, gains, normalisers, c == 0 ? 0 : 1);
    }

    if (sidesAgree)
    {
        std::memcpy (channels[1], channels[0], sizeof (float) * static_cast<size_t> (numSamples));
        lastInput[1] = lastInput[0];
        lastAntiderivative[1] = lastAntiderivative[0];
    }
    return false;
}

// 1 / tanh(gain), worked out again only when the gain moves.
float DriveStage::normaliserFor (float g) noexcept
{
    if (g != normaliserGain)
    {
        normaliserGain = g;
        normaliser = static_cast<float> (1.0 / std::tanh (static_cast<double> (g)));
    }
    return normaliser;
}

void DriveStage::processChunk (float* samples, int length, const float* gains, const float* normalisers, int slot) noexcept
{
    // The points and their antiderivatives, each after the last one carried
    // over, so every sample's neighbour sits just before it.
    const double b = static_cast<double> (bias);
    double x[chunkSize + 1];
    double f[chunkSize + 1];
    x[0] = lastInput[slot];
    f[0] = lastAntiderivative[slot];

    for (int i = 0; i < length; ++i)
        x[i + 1] = static_cast<double> (samples[i]) * static_cast<double> (gains[i]) + b;

    // The library's maths for the exact path; either way the quotients come
    // from the best vector target (the same bits as a plain loop), then the
    // rare near-equal samples by the midpoint.
    const auto target = logcosh::bestTarget();
    logcosh::run (x + 1, f + 1, length, exactMaths ? logcosh::library : target);
    double y[chunkSize];
    if (logcosh::quotients (x, f, y, length, nearEqualThreshold, target) > 0)
        for (int i = 0; i < length; ++i)
            if (std::abs (x[i + 1] - x[i]) < nearEqualThreshold)
                y[i] = std::tanh ((x[i + 1] + x[i]) * 0.5);

    for (int i = 0; i < length; ++i)
        samples[i] = normalisers[i] * static_cast<float> (y[i] - biasOutput);

    lastInput[slot] = x[length];
    lastAntiderivative[slot] = f[length];
}
} // namespace qir::syn
