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

    enum class Unit {
        baseline, // the build's own target (SSE2 on x86-64)
        avx2,     // chosen at run time where the CPU and the system allow it
        avx512,   // likewise: the doubles of all eight lanes in one register
        scalar,   // one lane at a time, in portable C++ (the baseline where the
                  // compiler has no vector extensions); never chosen by bestUnit
    };
    static Unit bestUnit() noexcept;
    static bool isAvailable (Unit unit) noexcept;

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
    void render (float* left, float* right, int numSamples, Unit unit) noexcept;
    void render (float* left, float* right, int numSamples) noexcept { render (left, right, numSamples, bestUnit()); }
};

namespace voicelanes
{
// The same kernel compiled for each unit.
void renderBaseline (VoiceLanes& lanes, float* left, float* right, int numSamples) noexcept;
void renderAvx2 (VoiceLanes& lanes, float* left, float* right, int numSamples) noexcept;
void renderAvx512 (VoiceLanes& lanes, float* left, float* right, int numSamples) noexcept;
void renderScalar (VoiceLanes& lanes, float* left, float* right, int numSamples) noexcept;
bool hasAvx2Kernel() noexcept; // false where the build has no AVX2 kernel
bool hasAvx512Kernel() noexcept;
} // namespace voicelanes
} // namespace qir::syn
