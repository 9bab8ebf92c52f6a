/*
 * Runs the header's one-pole high-pass in place over a block, keeping input and output memory in
 * two slots across calls. prepare sets the coefficient and clears that memory. process skips
 * silent blocks once the memory is at rest. Otherwise, when both sides match, it filters channel 0
 * and copies the result; in every other case it filters each channel.
 */
#include "lib/syn/DcBlocker.h"

#include <cmath>
#include <cstring>

namespace qir::syn
{
double DcBlocker::coefficientFor (double sampleRate) noexcept
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    // At 44100 Hz, r = exp(-2π·5/44100) ≈ 0.99929, just under 1.
    return std::exp (-twoPi * cornerHz / sampleRate);
}

void DcBlocker::prepare (double sampleRate) noexcept
{
    r = coefficientFor (sampleRate);
    for (int slot = 0; slot < 2; ++slot)
        lastInput[slot] = lastOutput[slot] = 0.0;
}

bool DcBlocker::isAtRest (int numChannels) const noexcept
{
    const bool first = lastInput[0] == 0.0 && lastOutput[0] == 0.0;
    return first && (numChannels < 2 || (lastInput[1] == 0.0 && lastOutput[1] == 0.0));
}

bool DcBlocker::process (float* const* channels, int numChannels, int numSamples, bool inputSilent) noexcept
{
    if (numChannels <= 0 || numSamples <= 0)
        return numSamples <= 0;
    if (inputSilent && isAtRest (numChannels))
        return true;

    // The voices write the same samples to both sides: while the memories agree
    // too, the second side is a copy of the first, to the bit.
    const bool sidesAgree = numChannels == 2 && lastInput[0] == lastInput[1] && lastOutput[0] == lastOutput[1]
                            && std::memcmp (channels[0], channels[1], sizeof (float) * static_cast<size_t> (numSamples)) == 0;
    // Checking the memories as well as the samples keeps the copy exact, since equal inputs with
    // different histories give different outputs.
    const int channelsToRun = sidesAgree ? 1 : numChannels;
    for (int c = 0; c < channelsToRun; ++c)
        processChannel (channels[c], numSamples, c == 0 ? 0 : 1);

    if (sidesAgree)
    {
        std::memcpy (channels[1], channels[0], sizeof (float) * static_cast<size_t> (numSamples));
        lastInput[1] = lastInput[0];
        lastOutput[1] = lastOutput[0];
    }
    return false;
}

void DcBlocker::processChannel (float* samples, int numSamples, int slot) noexcept
{
    double x1 = lastInput[slot];
    double y1 = lastOutput[slot];
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = static_cast<double> (samples[i]);
        double y = x - x1 + r * y1;
        // Snapping the tail to zero lets the memory reach exact rest, so later silent blocks are
        // skipped.
        if (x == 0.0 && std::abs (y) < restLevel)
            y = 0.0;
        samples[i] = static_cast<float> (y);
        x1 = x;
        y1 = y;
    }
    lastInput[slot] = x1;
    lastOutput[slot] = y1;
}
} // namespace qir::syn
