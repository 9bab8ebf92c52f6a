#pragma once

#include "lib/syn/LinearRamp.h"

namespace qir::syn
{
// Biased tanh with first-order antiderivative anti-aliasing, in double precision:
// y = (F(x) - F(xPrev)) / (x - xPrev) with F(x) = log(cosh x), x = in * gain + bias,
// then the bias's own output is removed and the gain's slope normalised away.
// All channels share one pre-gain per sample index so a ramp never pulls them
// apart; channel 0 has its own state, every further channel the second one.
class DriveStage
{
public:
    static constexpr float bias = 0.3f;
    static constexpr double nearEqualThreshold = 1e-6;

    DriveStage();

    // Ramp length in samples for gain changes; also returns to rest, the bias
    // point, so silence after it is exact zeros from the first sample.
    void prepare (int rampSamples) noexcept;
    // Drive from 0 to 1: the pre-gain runs from 1 to 24.
    void setDrive (float drive) noexcept { gain.setTarget (1.0f + 23.0f * drive); }

    // F by the library's log and cosh for every sample (the reference), or by
    // vectorised exp and log1p within a few ulps of it (see LogCosh.h).
    void setExactMaths (bool shouldBeExact) noexcept;

    // Processes in place. Returns true when the block was exact zeros and the
    // stage at rest, so the output is exact zeros too and nothing was touched.
    // A caller that knows the block holds only +0.0 says so, and the samples
    // are not read to find out.
    bool process (float* const* channels, int numChannels, int numSamples, bool knownZeros = false) noexcept;

    // A silent input changes nothing, once the last input seen was silence.
    bool isAtRest (int numChannels) const noexcept;

private:
    void processChunk (float* samples, int length, const float* gains, const float* normalisers, int slot) noexcept;

    float normaliserFor (float gain) noexcept;
    void skipSilence (int numChannels, int numSamples) noexcept;
    void rest() noexcept;

    LinearRamp gain { 1.0f };
    double lastInput[2] {};
    double lastAntiderivative[2] {};
    float normaliserGain = 0.0f, normaliser = 0.0f; // no gain is 0: the first one sets both
    double biasOutput = 0.0;
    double restAntiderivativeExact = 0.0;
    double restAntiderivativeFast = 0.0;
    bool exactMaths = false;
};
} // namespace qir::syn
