// The lanes' kernel, compiled once per vector unit: include it with
// QIR_VOICE_LANES_RENDER naming the function to define. Only IEEE operations
// that every unit rounds alike (no fused multiply-add), so all units agree to the bit.
//
// With QIR_VOICE_LANES_SCALAR defined, or where the compiler has no GCC vector
// extensions (MSVC), the same code runs one lane at a time: every "vector"
// below is then a plain double, float or int32, and each lane still gets the
// same operations in the same order.
//
// Everything it calls is its own (internal linkage) or the C library's; from
// shared headers it takes constants only. An inline function from a shared
// header, compiled here for AVX2 and left out of line, could be the copy the
// linker keeps for the whole program.
#include "lib/syn/Adsr.h"
#include "lib/syn/PolyBlepOsc.h"
#include "lib/syn/VoiceLanes.h"

#include <math.h>
#include <string.h>

#if defined(QIR_VOICE_LANES_SCALAR) || ! (defined(__GNUC__) || defined(__clang__))
#define QIR_VOICE_LANES_VECTORS 0
#else
#define QIR_VOICE_LANES_VECTORS 1
#endif

#if QIR_VOICE_LANES_VECTORS && defined(__SSE2__)
#include <immintrin.h>
#endif

#if QIR_VOICE_LANES_VECTORS
// The vectors below never cross a function boundary that is not inlined.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#ifndef QIR_VOICE_LANES_RENDER
#error "QIR_VOICE_LANES_RENDER must name the function to define"
#endif

namespace qir::syn::voicelanes
{
namespace
{
constexpr int W = VoiceLanes::width;
constexpr int R = VoiceLanes::run;
constexpr double twoPi = PolyBlepOsc::twoPi;

constexpr std::int32_t idle = static_cast<std::int32_t> (Adsr::Stage::idle);
constexpr std::int32_t attack = static_cast<std::int32_t> (Adsr::Stage::attack);
constexpr std::int32_t decay = static_cast<std::int32_t> (Adsr::Stage::decay);
constexpr std::int32_t sustained = static_cast<std::int32_t> (Adsr::Stage::sustain);
constexpr std::int32_t release = static_cast<std::int32_t> (Adsr::Stage::release);

// PolyBlepOsc's own step, for a step of a cycle or more.
inline double advanceWide (double phase, double step) noexcept
{
    double t = phase + step;
    if (t >= 1.0)
    {
        t -= 1.0;
        if (t >= 1.0)
            t -= floor (t);
    }
    return t;
}

#if QIR_VOICE_LANES_VECTORS
// Vectors of the unit's register width (AVX-512: eight doubles; AVX2: four
// doubles or eight floats; SSE2: two or four); the eight lanes are a few of
// them side by side, and never more floats than lanes.
#if defined(__AVX512F__)
constexpr int ND = 8;
#elif defined(__AVX__)
constexpr int ND = 4;
#else
constexpr int ND = 2;
#endif
constexpr int NF = 2 * ND < W ? 2 * ND : W;
typedef double DV __attribute__ ((vector_size (ND * 8)));
typedef float FH __attribute__ ((vector_size (ND * 4))); // the floats of one DV
typedef float FV __attribute__ ((vector_size (NF * 4)));
typedef std::int32_t IV __attribute__ ((vector_size (NF * 4)));
typedef std::int64_t DI __attribute__ ((vector_size (ND * 8))); // the bits of a DV
#else
constexpr int ND = 1;
constexpr int NF = 1;
typedef double DV;
typedef float FH;
typedef float FV;
typedef std::int32_t IV;
typedef std::int64_t DI;
#endif

template <typename Vector, typename Element>
inline Vector load (const Element* from) noexcept
{
    Vector v;
    memcpy (&v, from, sizeof (v));
    return v;
}

template <typename Vector, typename Element>
inline void store (Element* to, Vector v) noexcept
{
    memcpy (to, &v, sizeof (v));
}

#if QIR_VOICE_LANES_VECTORS
inline FH toFloats (DV v) noexcept { return __builtin_convertvector(v, FH); }
inline DV toDoubles (FH v) noexcept { return __builtin_convertvector(v, DV); }

// advanceWide in every lane.
inline DV advanceEachWide (DV phase, DV step) noexcept
{
    for (int j = 0; j < ND; ++j)
        phase[j] = advanceWide (phase[j], step[j]);
    return phase;
}
#else
inline FH toFloats (DV v) noexcept { return static_cast<FH> (v); }
inline DV toDoubles (FH v) noexcept { return static_cast<DV> (v); }
inline DV advanceEachWide (DV phase, DV step) noexcept { return advanceWide (phase, step); }
#endif

// A phase one step on, for steps below a whole cycle: one subtraction suffices.
inline DV advance (DV phase, DV step) noexcept
{
    const DV t = phase + step;
    return t >= 1.0 ? t - 1.0 : t;
}

inline FV clampToUnit (FV v) noexcept
{
    v = v < 0.0f ? FV {} : v;           // std::max (v, 0.0f)
    return 1.0f < v ? FV {} + 1.0f : v; // std::min (v, 1.0f)
}

#if ! QIR_VOICE_LANES_VECTORS
inline FV squareRoot (FV v) noexcept { return sqrtf (v); }
#elif defined(__AVX__)
inline FV squareRoot (FV v) noexcept { return reinterpret_cast<FV> (_mm256_sqrt_ps (reinterpret_cast<__m256> (v))); }
#elif defined(__SSE2__)
inline FV squareRoot (FV v) noexcept { return reinterpret_cast<FV> (_mm_sqrt_ps (reinterpret_cast<__m128> (v))); }
#else
inline FV squareRoot (FV v) noexcept
{
    for (int j = 0; j < NF; ++j)
        v[j] = sqrtf (v[j]);
    return v;
}
#endif

// sin and cos of phase * cycle (a phase in cycles, below one; a cycle near
// 2 pi) for every lane at once, by the same operations in every unit, so the
// seeds of a turn cost a few vector operations instead of a library call per
// lane, within two ulps of the library's. The angle is taken to the nearest
// quarter turn in three parts of pi / 2, then fdlibm's kernels.
struct Turn
{
    DV sin, cos;
};

inline Turn turnAt (DV phase, double cycle) noexcept
{
    constexpr double twoOverPi = 0.636619772367581382433;
    constexpr double halfPi1 = 1.57079632673412561417e+00, halfPi2 = 6.07710050630396597660e-11, halfPi3 = 2.02226624879595063154e-21;
    constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    // fdlibm's polynomials for |r| <= pi / 4.
    constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03, s3 = -1.98412698298579493134e-04,
                     s4 = 2.75573137070700676789e-06, s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
    constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03, c3 = 2.48015872894767294178e-05,
                     c4 = -2.75573143513906633035e-07, c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;

    const DV angle = phase * cycle;
    const DV quarter = (angle * twoOverPi + roundingShift) - roundingShift;
    const DV r = ((angle - quarter * halfPi1) - quarter * halfPi2) - quarter * halfPi3;

    const DV z = r * r;
    const DV sinR = r + (z * r) * (s1 + z * (s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)))));
    const DV cosPoly = z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
    // fdlibm's split of 1 - z / 2 beyond 0.3: about |r| / 4, cut to its high
    // word so that 1 less it is exact.
    const DV absR = r < 0.0 ? -r : r;
    DI bits = load<DI> (&absR);
    bits = (bits - (std::int64_t { 2 } << 52)) & ~std::int64_t { 0xffffffff };
    const DV quarterR = load<DV> (&bits);
    const DV shift = absR < 0.3 ? DV {} : absR > 0.78125 ? DV {} + 0.28125 : quarterR;
    const DV cosR = (1.0 - shift) - ((0.5 * z - shift) - z * cosPoly);

    // Quarter turns 0 to 4 (4 is 0 again).
    const DV q = quarter > 3.5 ? quarter - 4.0 : quarter;
    Turn t;
    t.sin = q < 0.5 ? sinR : q < 1.5 ? cosR : q < 2.5 ? -sinR : -cosR;
    t.cos = q < 0.5 ? cosR : q < 1.5 ? -sinR : q < 2.5 ? -cosR : sinR;
    return t;
}

// The polynomial correction around a step for every lane at once, in the
// form -((u - d) / d)^2 just after the step and ((u - (1 - d)) / d)^2 just
// before it (polyblep::residual, rounded a little differently).
struct Steps
{
    explicit Steps (DV perSample) noexcept
        : step (perSample), farEdge (1.0 - perSample), reciprocal (perSample > 0.0 ? 1.0 / perSample : DV {})
    {
    }

    DV residual (DV u) const noexcept
    {
        const auto after = u < step;
        const DV q = (u - (after ? step : farEdge)) * reciprocal;
        const DV r = q * q;
        return after ? -r : u > farEdge ? r : DV {};
    }

    DV step, farEdge, reciprocal;
};

template <bool wideSteps>
void renderRun (VoiceLanes& v, float* left, float* right, int n) noexcept
{
    alignas (64) float orbitSin[R][W], orbitCos[R][W], subs[R][W];
    alignas (64) float saws[R][W], pulses[R][W], triangles[R][W], out[R][W];

    // Only the vectors that hold a voice.
    const int doubleVectors = (v.count + ND - 1) / ND;
    const int floatVectors = (v.count + NF - 1) / NF;

    bool anyOrbit = false;
    for (int j = 0; j < v.count; ++j)
        anyOrbit = anyOrbit || v.radius[j] != 0.0f;

    // The serial parts, lanes side by side: first the orbit's phase and turn
    // and the sub's turn (the orbit's phase moves first, the sub's turn
    // starts at its phase), then the oscillators' phases.
    double (&turn)[4][W] = v.turn;
    for (int g = 0; g < doubleVectors; ++g)
        store (v.orbitPhase + g * ND, advance (load<DV> (v.orbitPhase + g * ND), load<DV> (v.orbitStep + g * ND)));
    // The orbit is seeded at least every run: its sine and cosine set the
    // point, and near an edge of the square the weights' square roots magnify
    // the least difference. The sub's sine is heard as it is, so it can run
    // longer. A turn carried from the last render takes its one step here.
    // Seeds are worked out for every lane together, when any lane needs one.
    bool orbitSeeds = false, subSeeds = false;
    for (int j = 0; j < v.count; ++j)
    {
        orbitSeeds = orbitSeeds || (v.radius[j] != 0.0f && v.orbitAge[j] >= R);
        subSeeds = subSeeds || v.subAge[j] >= VoiceLanes::subSeedInterval;
    }
    alignas (64) double seeds[4][W];
    for (int g = 0; g < doubleVectors; ++g)
    {
        const int at = g * ND;
        if (orbitSeeds)
        {
            const Turn seed = turnAt (load<DV> (v.orbitPhase + at), VoiceLanes::orbitTwoPi);
            store (seeds[0] + at, seed.sin);
            store (seeds[1] + at, seed.cos);
        }
        if (subSeeds)
        {
            const Turn seed = turnAt (load<DV> (v.subPhase + at), twoPi);
            store (seeds[2] + at, seed.sin);
            store (seeds[3] + at, seed.cos);
        }
    }
    for (int j = 0; j < v.count; ++j)
    {
        if (v.radius[j] == 0.0f)
        {
            v.orbitAge[j] = VoiceLanes::unseeded; // unused until the orbit opens
        }
        else if (v.orbitAge[j] >= R)
        {
            turn[0][j] = seeds[0][j];
            turn[1][j] = seeds[1][j];
            v.orbitAge[j] = 0;
        }
        else
        {
            const double s = turn[0][j], c = turn[1][j];
            turn[0][j] = s * v.orbitStepCos[j] + c * v.orbitStepSin[j];
            turn[1][j] = c * v.orbitStepCos[j] - s * v.orbitStepSin[j];
        }
        v.orbitAge[j] += n;

        if (v.subAge[j] >= VoiceLanes::subSeedInterval)
        {
            turn[2][j] = seeds[2][j];
            turn[3][j] = seeds[3][j];
            v.subAge[j] = 0;
        }
        v.subAge[j] += n;
    }

    for (int g = 0; g < doubleVectors; ++g)
    {
        const int at = g * ND;
        DV s = load<DV> (turn[0] + at), c = load<DV> (turn[1] + at);
        DV subS = load<DV> (turn[2] + at), subC = load<DV> (turn[3] + at);
        DV orbit = load<DV> (v.orbitPhase + at);
        const DV orbitStep = load<DV> (v.orbitStep + at), stepSin = load<DV> (v.orbitStepSin + at),
                 stepCos = load<DV> (v.orbitStepCos + at);
        const DV subStepSin = load<DV> (v.subStepSin + at), subStepCos = load<DV> (v.subStepCos + at);
        for (int i = 0; i < n; ++i)
        {
            if (i > 0)
            {
                orbit = advance (orbit, orbitStep);
                const DV turned = s * stepCos + c * stepSin;
                c = c * stepCos - s * stepSin;
                s = turned;
            }
            store (orbitSin[i] + at, toFloats (s));
            store (orbitCos[i] + at, toFloats (c));
            store (subs[i] + at, toFloats (subS));
            const DV turned = subS * subStepCos + subC * subStepSin;
            subC = subC * subStepCos - subS * subStepSin;
            subS = turned;
        }
        store (v.orbitPhase + at, orbit);
        store (turn[0] + at, s);
        store (turn[1] + at, c);
        store (turn[2] + at, subS);
        store (turn[3] + at, subC);
    }

    for (int g = 0; g < doubleVectors; ++g)
    {
        const int at = g * ND;
        const DV increment = load<DV> (v.increment + at), subIncrement = load<DV> (v.subIncrement + at);
        DV saw = load<DV> (v.sawPhase + at), pulse = load<DV> (v.pulsePhase + at);
        DV triangle = load<DV> (v.trianglePhase + at), sub = load<DV> (v.subPhase + at);
        const DV width = toDoubles (load<FH> (v.pulseWidth + at));
        const DV offset = 2.0 * width - 1.0;
        const DV gap = 1.0 - width;
        const Steps steps (increment);
        for (int i = 0; i < n; ++i)
        {
            // Every sample takes the correction: zero away from a step, where
            // it changes no bit, and no branch to guess wrong near one.
            store (saws[i] + at, toFloats (2.0 * saw - 1.0 - steps.residual (saw)));
            DV pulseEnd = pulse + gap;
            pulseEnd = pulseEnd >= 1.0 ? pulseEnd - 1.0 : pulseEnd;
            const DV naive = pulse < width ? DV {} + 1.0 : DV {} - 1.0;
            store (pulses[i] + at, toFloats (naive + steps.residual (pulse) - steps.residual (pulseEnd) - offset));

            const DV fromMiddle = triangle - 0.5;
            store (triangles[i] + at, toFloats (1.0 - 4.0 * (fromMiddle < 0.0 ? -fromMiddle : fromMiddle)));
            if constexpr (wideSteps)
            {
                saw = advanceEachWide (saw, increment);
                pulse = advanceEachWide (pulse, increment);
                triangle = advanceEachWide (triangle, increment);
                sub = advanceEachWide (sub, subIncrement);
            }
            else
            {
                saw = advance (saw, increment);
                pulse = advance (pulse, increment);
                triangle = advance (triangle, increment);
                sub = advance (sub, subIncrement);
            }
        }
        store (v.sawPhase + at, saw);
        store (v.pulsePhase + at, pulse);
        store (v.trianglePhase + at, triangle);
        store (v.subPhase + at, sub);
    }

    // The blend at the point, on its orbit or standing, then the filter and
    // the envelope, lanes side by side.
    for (int g = 0; g < floatVectors; ++g)
    {
        const int at = g * NF;
        const FV x = load<FV> (v.pointX + at), y = load<FV> (v.pointY + at), radius = load<FV> (v.radius + at);
        const auto orbiting = radius != 0.0f;
        const FV still0 = load<FV> (v.cornerWeight[0] + at), still1 = load<FV> (v.cornerWeight[1] + at);
        const FV still2 = load<FV> (v.cornerWeight[2] + at), still3 = load<FV> (v.cornerWeight[3] + at);
        const FV a1 = load<FV> (v.a1 + at), a2 = load<FV> (v.a2 + at), a3 = load<FV> (v.a3 + at);
        FV ic1 = load<FV> (v.ic1 + at), ic2 = load<FV> (v.ic2 + at);
        const FV attackRate = load<FV> (v.attackRate + at), decayRate = load<FV> (v.decayRate + at);
        const FV releaseRate = load<FV> (v.releaseRate + at), sustain = load<FV> (v.sustain + at);
        const IV afterAttack = load<IV> (v.afterAttack + at);
        IV stage = load<IV> (v.stage + at);
        FV level = load<FV> (v.level + at);
        const FV gain = load<FV> (v.gain + at);

        for (int i = 0; i < n; ++i)
        {
            FV w0 = still0, w1 = still1, w2 = still2, w3 = still3;
            if (anyOrbit)
            {
                const FV px = clampToUnit (x + load<FV> (orbitSin[i] + at) * radius);
                const FV py = clampToUnit (y + load<FV> (orbitCos[i] + at) * radius);
                w0 = orbiting ? squareRoot ((1.0f - px) * (1.0f - py)) : w0;
                w1 = orbiting ? squareRoot (px * (1.0f - py)) : w1;
                w2 = orbiting ? squareRoot ((1.0f - px) * py) : w2;
                w3 = orbiting ? squareRoot (px * py) : w3;
            }
            const FV mix = load<FV> (saws[i] + at) * w0 + load<FV> (pulses[i] + at) * w1 + load<FV> (triangles[i] + at) * w2
                           + load<FV> (subs[i] + at) * w3;

            const FV d = mix - ic2;
            const FV band = a1 * ic1 + a2 * d;
            const FV low = ic2 + a2 * ic1 + a3 * d;
            ic1 = 2.0f * band - ic1;
            ic2 = 2.0f * low - ic2;

            const auto inAttack = stage == attack, inDecay = stage == decay, inRelease = stage == release;
            FV next = inAttack             ? level + attackRate
                      : inDecay            ? level - decayRate
                      : inRelease          ? level - releaseRate
                      : stage == sustained ? sustain
                                           : level;
            const auto attackEnds = inAttack & (next >= 1.0f);
            const auto decayEnds = inDecay & (next <= sustain);
            const auto releaseEnds = inRelease & (next <= 0.0f);
            next = attackEnds ? FV {} + 1.0f : decayEnds ? sustain : releaseEnds ? FV {} : next;
            const FV envelope = stage == idle ? FV {} : next;
            stage = attackEnds ? afterAttack : decayEnds ? IV {} + sustained : releaseEnds ? IV {} + idle : stage;
            level = next;

            store (out[i] + at, low * envelope * gain * VoiceLanes::outputScale);
        }
        store (v.ic1 + at, ic1);
        store (v.ic2 + at, ic2);
        store (v.stage + at, stage);
        store (v.level + at, level);
    }

    // Lane by lane, as voices rendered one after another would add up. A
    // right channel that held the same samples as the left gets the same sums.
    const bool rightSame = right != nullptr && memcmp (left, right, static_cast<unsigned> (n) * sizeof (float)) == 0;
    float* const channels[] { left, rightSame ? nullptr : right };
    for (float* channel : channels)
    {
        if (channel == nullptr)
            continue;
        for (int i = 0; i < n; ++i)
        {
            float sum = channel[i];
            for (int j = 0; j < v.count; ++j)
                sum += out[i][j];
            channel[i] = sum;
        }
    }
    if (rightSame)
        memcpy (right, left, static_cast<unsigned> (n) * sizeof (float));
}
} // namespace

void QIR_VOICE_LANES_RENDER (VoiceLanes& lanes, float* left, float* right, int numSamples) noexcept
{
    bool wide = false;
    for (int j = 0; j < W; ++j)
        wide = wide || lanes.increment[j] >= 1.0 || lanes.subIncrement[j] >= 1.0;

    for (int start = 0; start < numSamples; start += R)
    {
        const int n = numSamples - start < R ? numSamples - start : R;
        float* r = right != nullptr ? right + start : nullptr;
        if (wide)
            renderRun<true> (lanes, left + start, r, n);
        else
            renderRun<false> (lanes, left + start, r, n);
    }
}
} // namespace qir::syn::voicelanes

#undef QIR_VOICE_LANES_VECTORS
