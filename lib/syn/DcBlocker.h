#pragma once

namespace qir::syn
{
// One-pole high-pass that takes the offset out of the drive's output, in double
// precision: y[n] = x[n] - x[n-1] + r * y[n-1], with r = exp(-2 pi fc / fs) so
// the corner fc is the same number of hertz at every rate. Channel 0 has its
// own memory, every further channel the second one, as in the drive stage.
// Silence leaves it exactly: while the input is zero, an output below
// restLevel is taken as zero, and zero memory stays zero.
class DcBlocker
{
public:
    static constexpr double cornerHz = 5.0;
    static constexpr double restLevel = 1.0e-9; // about -180 dBFS

    DcBlocker() { prepare (44100.0); }

    // The coefficient for the rate, and the memory back to rest (zero).
    void prepare (double sampleRate) noexcept;

    static double coefficientFor (double sampleRate) noexcept;
    double coefficient() const noexcept { return r; }

    // Processes in place. Returns true when the block was silence and the
    // memory at rest, so the output is exact zeros and nothing was touched.
    bool process (float* const* channels, int numChannels, int numSamples, bool inputSilent) noexcept;

    bool isAtRest (int numChannels) const noexcept;

private:
    void processChannel (float* samples, int numSamples, int slot) noexcept;

    double r = 0.0;
    double lastInput[2] {};
    double lastOutput[2] {};
};
} // namespace qir::syn
