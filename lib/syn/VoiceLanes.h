#pragma once

#include <cstdint>

namespace qir::syn
{
// Up to eight voices of the vector synth side by side, one per vector lane: the
// four oscillators' phases, the orbit and the sub's turn, the corner blend, the
// low-pass filter and the envelope. Every serial chain of a voice (a phase, a
// rotation, a filter, an envelope) runs beside the same chain of the others, so
// their latencies overlap instead of queueing, and the rest is plain vector work.
// The operations are those of one voice at a time, in the same order, so each
// lane gives the samples its voice would give alone, to the bit.
struct VoiceLanes
{
    static constexpr int width = 8;
    // Samples rendered a step at a time (each step's buffers stay in the L1 cache).
    static constexpr int run = 64;
    // The orbit and the sub turn sample by sample from a sine and cosine
    // (within two ulps of the library's, all lanes at once), seeded at the
    // start of a run once a run's length (the orbit) or this many samples (the
    // sub) have passed since the last seed, so a host's small blocks do not pay
    // for a seed each: within about 1e-13 of the library.
    static constexpr int subSeedInterval = 4 * run;
    // The age of a turn that must be seeded before its next sample.
    static constexpr std::int32_t unseeded = 1 << 30;

    // The orbit's turn per cycle (as the sound was first voiced) and the level of one voice.
    static constexpr double orbitTwoPi = 6.28318530718;
    static constexpr float outputScale = 0.8f;

    // How the lanes render: the kernel compiled for one of Highway's vector
    // targets (its HWY_AVX3, HWY_AVX2, ... bits), with vectors as wide as the
    // target's, or narrow (128 bits at most), so that one or two voices pay
    // for no more. Every kernel gives the same samples, to the bit.
    struct Kernel
    {
        std::int64_t target = 0;
        bool narrow = false;
    };
    // The targets this build compiled the kernel for that this CPU runs
    // (RORORA_SIMD may hold some back), the baseline always among them.
    static std::int64_t targets() noexcept;
    static std::int64_t baselineTarget() noexcept;
    // Measured with the voiceLanes benchmark: up to two voices run fastest in
    // narrow vectors, up to four in AVX2's four doubles, more in the widest.
    static Kernel fastestFor (int voices) noexcept;

    // How many lanes hold a voice; lanes from here on are ignored.
    int count = 0;

    // Fixed for a block, per lane.
    double increment[width] {};    // saw, pulse and triangle, cycles per sample
    double subIncrement[width] {}; // the sine an octave down
    double subStepSin[width] {}, subStepCos[width] {};
    double orbitStep[width] {};
    double orbitStepSin[width] {}, orbitStepCos[width] {};
    float pointX[width] {}, pointY[width] {}, radius[width] {};
    float cornerWeight[4][width] {}; // the blend while the point stands still
    float pulseWidth[width] {};
    float gain[width] {}; // velocity
    float a1[width] {}, a2[width] {}, a3[width] {};
    float attackRate[width] {}, decayRate[width] {}, releaseRate[width] {}, sustain[width] {};
    std::int32_t afterAttack[width] {}; // Adsr::Stage

    // Carried from block to block.
    double sawPhase[width] {}, pulsePhase[width] {}, trianglePhase[width] {}, subPhase[width] {};
    double orbitPhase[width] {};
    float ic1[width] {}, ic2[width] {};
    float level[width] {};
    std::int32_t stage[width] {}; // Adsr::Stage

    // The orbit's and the sub's sine and cosine (the orbit's at its last
    // sample, the sub's at its next), and samples since each was seeded.
    double turn[4][width] {};
    std::int32_t orbitAge[width] {}, subAge[width] {};

    // Renders the next samples of every lane and adds each lane's output to
    // both channels (right may be null), lane by lane in lane order.
    // A kernel whose target is not among targets() renders with the baseline's.
    void render (float* left, float* right, int numSamples, Kernel kernel) noexcept;
    void render (float* left, float* right, int numSamples) noexcept { render (left, right, numSamples, fastestFor (count)); }
};

} // namespace qir::syn
