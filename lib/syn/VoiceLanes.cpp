// The lanes' kernel, compiled by Highway once per vector target
// (lib/syn/SimdKernel.h), and the choice among them. Only IEEE operations that
// every target rounds alike and none fused (no MulAdd; the file is built with
// -ffp-contract=off, though AVX2 and AVX-512 have fused multiply-add), so every
// target and both widths give the same samples, to the bit.
//
// Everything the kernel calls is Highway's or its own (internal linkage) or the
// C library's; from shared headers it takes constants only. An inline function
// from a shared header, compiled here for AVX2 and left out of line, could be
// the copy the linker keeps for the whole program.
#include "lib/syn/SimdKernel.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lib/syn/VoiceLanes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "lib/syn/Adsr.h"
#include "lib/syn/PolyBlepOsc.h"
#include "lib/syn/VoiceLanes.h"

#include <string.h>

#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace qir::syn::voicelanes::HWY_NAMESPACE
{
namespace
{
namespace hn = hwy::HWY_NAMESPACE;

constexpr int W = VoiceLanes::width;
constexpr int R = VoiceLanes::run;
constexpr double twoPi = PolyBlepOsc::twoPi;

constexpr std::int32_t idle = static_cast<std::int32_t> (Adsr::Stage::idle);
constexpr std::int32_t attack = static_cast<std::int32_t> (Adsr::Stage::attack);
constexpr std::int32_t decay = static_cast<std::int32_t> (Adsr::Stage::decay);
constexpr std::int32_t sustained = static_cast<std::int32_t> (Adsr::Stage::sustain);
constexpr std::int32_t release = static_cast<std::int32_t> (Adsr::Stage::release);

// t >= 1 ? t - 1 : t, to the bit (t - +0 is t, even at -0), without a blend:
// those cost two or three micro-operations in AVX encodings.
template <class D, class V>
HWY_INLINE V wrap (D d, V t)
{
    const V one = hn::Set (d, 1.0);
    return t - hn::IfThenElseZero (t >= one, one);
}

// A phase one step on, for steps below a whole cycle: one subtraction suffices.
// With one or two voices a phase's chain from sample to sample is the cost,
// so a branch, seldom taken, keeps the test off it.
template <bool branch, class D, class V>
HWY_INLINE V advance (D d, V phase, V step)
{
    if constexpr (branch)
    {
        const V one = hn::Set (d, 1.0), t = phase + step;
        const auto over = t >= one;
        return hn::AllFalse (d, over) ? t : hn::IfThenElse (over, t - one, t);
    }
    else
    {
        return wrap (d, phase + step);
    }
}

// PolyBlepOsc's own step, for a step of a cycle or more. The second test only
// holds where the first did, so it is the scalar step's nested condition; t is
// positive there, so its truncation is its floor (and Highway's Trunc, unlike
// its one-lane Floor, defines no symbol of its own).
template <class D, class V>
HWY_INLINE V advanceWide (D d, V phase, V step)
{
    const V one = hn::Set (d, 1.0);
    V t = phase + step;
    t = hn::IfThenElse (t >= one, t - one, t);
    return hn::IfThenElse (t >= one, t - hn::Trunc (t), t);
}

// std::min (std::max (v, 0.0f), 1.0f) as the framework's voice writes it:
// v < 0 ? 0 : v keeps -0, and Min (v, 1) is 1 < v ? 1 : v but for NaN,
// which v never is.
template <class D, class V>
HWY_INLINE V clampToUnit (D d, V v)
{
    return hn::Min (hn::IfThenZeroElse (v < hn::Zero (d), v), hn::Set (d, 1.0f));
}

// sin and cos of phase * cycle (a phase in cycles, below one; a cycle near
// 2 pi) for every lane at once, by the same operations in every target, so the
// seeds of a turn cost a few vector operations instead of a library call per
// lane, within two ulps of the library's. The angle is taken to the nearest
// quarter turn in three parts of pi / 2, then fdlibm's kernels.
template <class V>
struct Turn
{
    V sin, cos;
};

template <class D, class V = hn::Vec<D>>
HWY_INLINE Turn<V> turnAt (D d, V phase, double cycle)
{
    constexpr double twoOverPi = 0.636619772367581382433;
    constexpr double halfPi1 = 1.57079632673412561417e+00, halfPi2 = 6.07710050630396597660e-11, halfPi3 = 2.02226624879595063154e-21;
    constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    // fdlibm's polynomials for |r| <= pi / 4.
    constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03, s3 = -1.98412698298579493134e-04,
                     s4 = 2.75573137070700676789e-06, s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
    constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03, c3 = 2.48015872894767294178e-05,
                     c4 = -2.75573143513906633035e-07, c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
    const auto k = [d] (double value) HWY_ATTR { return hn::Set (d, value); };

    const V angle = phase * k (cycle);
    const V quarter = (angle * k (twoOverPi) + k (roundingShift)) - k (roundingShift);
    const V r = ((angle - quarter * k (halfPi1)) - quarter * k (halfPi2)) - quarter * k (halfPi3);

    const V z = r * r;
    const V sinR = r + (z * r) * (k (s1) + z * (k (s2) + z * (k (s3) + z * (k (s4) + z * (k (s5) + z * k (s6))))));
    const V cosPoly = z * (k (c1) + z * (k (c2) + z * (k (c3) + z * (k (c4) + z * (k (c5) + z * k (c6))))));
    // fdlibm's split of 1 - z / 2 beyond 0.3: about |r| / 4, cut to its high
    // word so that 1 less it is exact. (|r| is r < 0 ? -r : r but at -0,
    // where the split is not taken.)
    const V absR = hn::Abs (r);
    const hn::RebindToSigned<D> bitsOf;
    const auto bits =
        hn::And (hn::BitCast (bitsOf, absR) - hn::Set (bitsOf, std::int64_t { 2 } << 52), hn::Set (bitsOf, ~std::int64_t { 0xffffffff }));
    const V quarterR = hn::BitCast (d, bits);
    const V shift = hn::IfThenZeroElse (absR < k (0.3), hn::IfThenElse (absR > k (0.78125), k (0.28125), quarterR));
    const V cosR = (k (1.0) - shift) - ((k (0.5) * z - shift) - z * cosPoly);

    // Quarter turns 0 to 4 (4 is 0 again).
    const V q = hn::IfThenElse (quarter > k (3.5), quarter - k (4.0), quarter);
    const V minusSin = hn::Neg (sinR), minusCos = hn::Neg (cosR);
    const auto q0 = q < k (0.5), q1 = q < k (1.5), q2 = q < k (2.5);
    Turn<V> t;
    t.sin = hn::IfThenElse (q0, sinR, hn::IfThenElse (q1, cosR, hn::IfThenElse (q2, minusSin, minusCos)));
    t.cos = hn::IfThenElse (q0, cosR, hn::IfThenElse (q1, minusSin, hn::IfThenElse (q2, minusCos, sinR)));
    return t;
}

// The polynomial correction around a step for every lane at once, in the
// form -((u - d) / d)^2 just after the step and ((u - (1 - d)) / d)^2 just
// before it (polyblep::residual, rounded a little differently); +0 elsewhere.
template <class D, class V = hn::Vec<D>>
struct Steps
{
    Steps (D d, V perSample)
        : step (perSample), farEdge (hn::Set (d, 1.0) - perSample),
          reciprocal (hn::IfThenElseZero (perSample > hn::Zero (d), hn::Set (d, 1.0) / perSample))
    {
    }

    // Whether any of three phases is near a step (Min and Max are exact
    // here: no phase is NaN, and equal ones are alike).
    HWY_INLINE bool anyNear (V a, V b, V c) const
    {
        const auto low = hn::Min (hn::Min (a, b), c) < step;
        const auto high = hn::Max (hn::Max (a, b), c) > farEdge;
        return ! hn::AllFalse (D(), hn::Or (low, high));
    }

    HWY_INLINE V residual (V u) const
    {
        const auto after = u < step;
        const V q = (u - hn::IfThenElse (after, step, farEdge)) * reciprocal;
        const V r = q * q;
        return hn::IfThenElse (after, hn::Neg (r), hn::IfThenElseZero (u > farEdge, r));
    }

    V step, farEdge, reciprocal;
};

// Vectors of up to maxDoubles doubles (all of the target's at width), the
// eight lanes a few of them side by side, and twice as many floats, never more
// floats than lanes: AVX-512 eight doubles and eight floats, AVX2 four and
// eight, the 128-bit targets two and four. Narrow vectors hold two of each, so
// that every float lane was written by the doubles' loops.
template <std::size_t maxDoubles, bool wideSteps>
void renderRun (VoiceLanes& v, float* left, float* right, int n) noexcept
{
    constexpr std::size_t maxFloats = maxDoubles <= 2 ? maxDoubles : 2 * maxDoubles < W ? 2 * maxDoubles : W;
    const hn::CappedTag<double, maxDoubles> dd;
    const hn::Rebind<float, decltype (dd)> dh; // the floats of one double vector
    const hn::CappedTag<float, maxFloats> df;
    const hn::RebindToSigned<decltype (df)> di;
    using DV = hn::Vec<decltype (dd)>;
    using FV = hn::Vec<decltype (df)>;
    using IV = hn::Vec<decltype (di)>;
    // (One lane at a time, the scalar target needs none of narrow's branches.)
    constexpr bool narrow = maxDoubles <= 2 && HWY_TARGET != HWY_SCALAR;
    const int ND = static_cast<int> (hn::Lanes (dd));
    const int NF = static_cast<int> (hn::Lanes (df));

    alignas (64) float orbitSin[R][W], orbitCos[R][W], subs[R][W];
    alignas (64) float saws[R][W], pulses[R][W], triangles[R][W], out[R][W];

    // Only the vectors that hold a voice.
    const int doubleVectors = (v.count + ND - 1) / ND;
    const int floatVectors = (v.count + NF - 1) / NF;

    bool anyOrbit = false, allOrbit = true;
    for (int j = 0; j < v.count; ++j)
    {
        anyOrbit = anyOrbit || v.radius[j] != 0.0f;
        allOrbit = allOrbit && v.radius[j] != 0.0f;
    }

    // The serial parts, lanes side by side: first the orbit's phase and turn
    // and the sub's turn (the orbit's phase moves first, the sub's turn
    // starts at its phase), then the oscillators' phases.
    double (&turn)[4][W] = v.turn;
    for (int g = 0; g < doubleVectors; ++g)
    {
        const int at = g * ND;
        hn::StoreU (advance<false> (dd, hn::LoadU (dd, v.orbitPhase + at), hn::LoadU (dd, v.orbitStep + at)), dd, v.orbitPhase + at);
    }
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
            const auto seed = turnAt (dd, hn::LoadU (dd, v.orbitPhase + at), VoiceLanes::orbitTwoPi);
            hn::StoreU (seed.sin, dd, seeds[0] + at);
            hn::StoreU (seed.cos, dd, seeds[1] + at);
        }
        if (subSeeds)
        {
            const auto seed = turnAt (dd, hn::LoadU (dd, v.subPhase + at), twoPi);
            hn::StoreU (seed.sin, dd, seeds[2] + at);
            hn::StoreU (seed.cos, dd, seeds[3] + at);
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
        DV s = hn::LoadU (dd, turn[0] + at), c = hn::LoadU (dd, turn[1] + at);
        DV subS = hn::LoadU (dd, turn[2] + at), subC = hn::LoadU (dd, turn[3] + at);
        DV orbit = hn::LoadU (dd, v.orbitPhase + at);
        const DV orbitStep = hn::LoadU (dd, v.orbitStep + at), stepSin = hn::LoadU (dd, v.orbitStepSin + at),
                 stepCos = hn::LoadU (dd, v.orbitStepCos + at);
        const DV subStepSin = hn::LoadU (dd, v.subStepSin + at), subStepCos = hn::LoadU (dd, v.subStepCos + at);
        for (int i = 0; i < n; ++i)
        {
            if (i > 0)
            {
                orbit = advance<narrow> (dd, orbit, orbitStep);
                const DV turned = s * stepCos + c * stepSin;
                c = c * stepCos - s * stepSin;
                s = turned;
            }
            hn::StoreU (hn::DemoteTo (dh, s), dh, orbitSin[i] + at);
            hn::StoreU (hn::DemoteTo (dh, c), dh, orbitCos[i] + at);
            hn::StoreU (hn::DemoteTo (dh, subS), dh, subs[i] + at);
            const DV turned = subS * subStepCos + subC * subStepSin;
            subC = subC * subStepCos - subS * subStepSin;
            subS = turned;
        }
        hn::StoreU (orbit, dd, v.orbitPhase + at);
        hn::StoreU (s, dd, turn[0] + at);
        hn::StoreU (c, dd, turn[1] + at);
        hn::StoreU (subS, dd, turn[2] + at);
        hn::StoreU (subC, dd, turn[3] + at);
    }

    const DV one = hn::Set (dd, 1.0), two = hn::Set (dd, 2.0), four = hn::Set (dd, 4.0), half = hn::Set (dd, 0.5);
    for (int g = 0; g < doubleVectors; ++g)
    {
        const int at = g * ND;
        const DV increment = hn::LoadU (dd, v.increment + at), subIncrement = hn::LoadU (dd, v.subIncrement + at);
        DV saw = hn::LoadU (dd, v.sawPhase + at), pulse = hn::LoadU (dd, v.pulsePhase + at);
        DV triangle = hn::LoadU (dd, v.trianglePhase + at), sub = hn::LoadU (dd, v.subPhase + at);
        const DV width = hn::PromoteTo (dd, hn::LoadU (dh, v.pulseWidth + at));
        const DV offset = two * width - one;
        const DV gap = one - width;
        const Steps<decltype (dd)> steps (dd, increment);
        for (int i = 0; i < n; ++i)
        {
            const DV pulseEnd = wrap (dd, pulse + gap);
            const DV naive = hn::IfThenElseZero (pulse < width, two) - one; // exactly 1 or -1
            // The corrections are +0 away from a step, where they change no
            // bit. Wide vectors take them every sample, with no branch to
            // guess wrong near a step in some lane; narrow ones, seldom near
            // one, leave them out while no phase is.
            if (narrow && ! steps.anyNear (saw, pulse, pulseEnd))
            {
                hn::StoreU (hn::DemoteTo (dh, two * saw - one), dh, saws[i] + at);
                hn::StoreU (hn::DemoteTo (dh, naive - offset), dh, pulses[i] + at);
            }
            else
            {
                const DV sawStep = steps.residual (saw), pulseStep = steps.residual (pulse), endStep = steps.residual (pulseEnd);
                hn::StoreU (hn::DemoteTo (dh, two * saw - one - sawStep), dh, saws[i] + at);
                hn::StoreU (hn::DemoteTo (dh, naive + pulseStep - endStep - offset), dh, pulses[i] + at);
            }

            // |x| is x < 0 ? -x : x here: triangle - 0.5 is never -0.
            hn::StoreU (hn::DemoteTo (dh, one - four * hn::Abs (triangle - half)), dh, triangles[i] + at);
            if constexpr (wideSteps)
            {
                saw = advanceWide (dd, saw, increment);
                pulse = advanceWide (dd, pulse, increment);
                triangle = advanceWide (dd, triangle, increment);
                sub = advanceWide (dd, sub, subIncrement);
            }
            else
            {
                saw = advance<narrow> (dd, saw, increment);
                pulse = advance<narrow> (dd, pulse, increment);
                triangle = advance<narrow> (dd, triangle, increment);
                sub = advance<narrow> (dd, sub, subIncrement);
            }
        }
        hn::StoreU (saw, dd, v.sawPhase + at);
        hn::StoreU (pulse, dd, v.pulsePhase + at);
        hn::StoreU (triangle, dd, v.trianglePhase + at);
        hn::StoreU (sub, dd, v.subPhase + at);
    }

    // The blend at the point, on its orbit or standing, then the filter and
    // the envelope, lanes side by side.
    const FV oneF = hn::Set (df, 1.0f), twoF = hn::Set (df, 2.0f), zeroF = hn::Zero (df);
    const FV scale = hn::Set (df, VoiceLanes::outputScale);
    const IV idleI = hn::Set (di, idle), attackI = hn::Set (di, attack), decayI = hn::Set (di, decay);
    const IV sustainedI = hn::Set (di, sustained), releaseI = hn::Set (di, release);
    for (int g = 0; g < floatVectors; ++g)
    {
        const int at = g * NF;
        const FV x = hn::LoadU (df, v.pointX + at), y = hn::LoadU (df, v.pointY + at), radius = hn::LoadU (df, v.radius + at);
        const auto orbiting = radius != zeroF;
        const FV still0 = hn::LoadU (df, v.cornerWeight[0] + at), still1 = hn::LoadU (df, v.cornerWeight[1] + at);
        const FV still2 = hn::LoadU (df, v.cornerWeight[2] + at), still3 = hn::LoadU (df, v.cornerWeight[3] + at);
        const FV a1 = hn::LoadU (df, v.a1 + at), a2 = hn::LoadU (df, v.a2 + at), a3 = hn::LoadU (df, v.a3 + at);
        FV ic1 = hn::LoadU (df, v.ic1 + at), ic2 = hn::LoadU (df, v.ic2 + at);
        const FV attackRate = hn::LoadU (df, v.attackRate + at), decayRate = hn::LoadU (df, v.decayRate + at);
        const FV releaseRate = hn::LoadU (df, v.releaseRate + at), sustain = hn::LoadU (df, v.sustain + at);
        const IV afterAttack = hn::LoadU (di, v.afterAttack + at);
        IV stage = hn::LoadU (di, v.stage + at);
        FV level = hn::LoadU (df, v.level + at);
        const FV gain = hn::LoadU (df, v.gain + at);
        // Held and silent notes only: sustain and idle never end within a
        // block, so their level stands and needs no working out per sample.
        const bool standing = hn::AllFalse (di, hn::Or (hn::Or (stage == attackI, stage == decayI), stage == releaseI));
        const FV standingLevel = hn::IfThenElse (hn::RebindMask (df, stage == sustainedI), sustain, level);
        const FV standingEnvelope = hn::IfThenZeroElse (hn::RebindMask (df, stage == idleI), standingLevel);

        // The samples' loop twice over, with the stages worked out and
        // without: a branch in one loop would hold all the stages' vectors.
        const auto samples = [&] (auto moving) HWY_ATTR {
            for (int i = 0; i < n; ++i)
            {
                FV w0 = still0, w1 = still1, w2 = still2, w3 = still3;
                if (anyOrbit)
                {
                    const FV px = clampToUnit (df, x + hn::LoadU (df, orbitSin[i] + at) * radius);
                    const FV py = clampToUnit (df, y + hn::LoadU (df, orbitCos[i] + at) * radius);
                    const FV u0 = hn::Sqrt ((oneF - px) * (oneF - py)), u1 = hn::Sqrt (px * (oneF - py));
                    const FV u2 = hn::Sqrt ((oneF - px) * py), u3 = hn::Sqrt (px * py);
                    // Lanes past the voices are never read back.
                    w0 = allOrbit ? u0 : hn::IfThenElse (orbiting, u0, w0);
                    w1 = allOrbit ? u1 : hn::IfThenElse (orbiting, u1, w1);
                    w2 = allOrbit ? u2 : hn::IfThenElse (orbiting, u2, w2);
                    w3 = allOrbit ? u3 : hn::IfThenElse (orbiting, u3, w3);
                }
                const FV mix = hn::LoadU (df, saws[i] + at) * w0 + hn::LoadU (df, pulses[i] + at) * w1
                               + hn::LoadU (df, triangles[i] + at) * w2 + hn::LoadU (df, subs[i] + at) * w3;

                const FV d = mix - ic2;
                const FV band = a1 * ic1 + a2 * d;
                const FV low = ic2 + a2 * ic1 + a3 * d;
                ic1 = twoF * band - ic1;
                ic2 = twoF * low - ic2;

                FV envelope = standingEnvelope;
                if constexpr (decltype (moving)::value)
                {
                    const auto inAttack = hn::RebindMask (df, stage == attackI), inDecay = hn::RebindMask (df, stage == decayI);
                    const auto inRelease = hn::RebindMask (df, stage == releaseI);
                    FV next = hn::IfThenElse (
                        inAttack, level + attackRate,
                        hn::IfThenElse (inDecay, level - decayRate,
                                        hn::IfThenElse (inRelease, level - releaseRate,
                                                        hn::IfThenElse (hn::RebindMask (df, stage == sustainedI), sustain, level))));
                    const auto attackEnds = hn::And (inAttack, next >= oneF);
                    const auto decayEnds = hn::And (inDecay, next <= sustain);
                    const auto releaseEnds = hn::And (inRelease, next <= zeroF);
                    next = hn::IfThenElse (attackEnds, oneF, hn::IfThenElse (decayEnds, sustain, hn::IfThenZeroElse (releaseEnds, next)));
                    envelope = hn::IfThenZeroElse (hn::RebindMask (df, stage == idleI), next);
                    stage = hn::IfThenElse (hn::RebindMask (di, attackEnds), afterAttack,
                                            hn::IfThenElse (hn::RebindMask (di, decayEnds), sustainedI,
                                                            hn::IfThenElse (hn::RebindMask (di, releaseEnds), idleI, stage)));
                    level = next;
                }

                hn::StoreU (low * envelope * gain * scale, df, out[i] + at);
            }
        };
        if (standing)
        {
            samples (std::false_type {});
            level = standingLevel;
        }
        else
        {
            samples (std::true_type {});
        }
        hn::StoreU (ic1, df, v.ic1 + at);
        hn::StoreU (ic2, df, v.ic2 + at);
        hn::StoreU (stage, di, v.stage + at);
        hn::StoreU (level, df, v.level + at);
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

template <std::size_t maxDoubles>
void renderRuns (VoiceLanes& lanes, float* left, float* right, int numSamples) noexcept
{
    bool wide = false;
    for (int j = 0; j < W; ++j)
        wide = wide || lanes.increment[j] >= 1.0 || lanes.subIncrement[j] >= 1.0;

    for (int start = 0; start < numSamples; start += R)
    {
        const int n = numSamples - start < R ? numSamples - start : R;
        float* r = right != nullptr ? right + start : nullptr;
        if (wide)
            renderRun<maxDoubles, true> (lanes, left + start, r, n);
        else
            renderRun<maxDoubles, false> (lanes, left + start, r, n);
    }
}

} // namespace

// Outside the unnamed namespace: the dispatch here calls SimdSse2.cpp's too.
void renderFull (VoiceLanes& lanes, float* left, float* right, int numSamples) noexcept { renderRuns<W> (lanes, left, right, numSamples); }

// Two doubles, four floats: as cheap as one lane at a time on every target,
// and none of Highway's one-lane forms (clang 14 reverses a subtraction fed
// by _mm_mul_ss: x86's one-lane float multiply).
void renderNarrow (VoiceLanes& lanes, float* left, float* right, int numSamples) noexcept
{
    renderRuns<2> (lanes, left, right, numSamples);
}
} // namespace qir::syn::voicelanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#if QIR_SIMD_SSE2
namespace qir::syn::voicelanes::QIR_SIMD_SSE2_NAMESPACE
{
void renderFull (VoiceLanes& lanes, float* left, float* right, int numSamples) noexcept;
void renderNarrow (VoiceLanes& lanes, float* left, float* right, int numSamples) noexcept;
} // namespace qir::syn::voicelanes::QIR_SIMD_SSE2_NAMESPACE
#endif

namespace qir::syn
{
namespace voicelanes
{
namespace
{
using Render = void (*) (VoiceLanes&, float*, float*, int) noexcept;
const Render fullWidth[] = QIR_SIMD_TABLE (renderFull);
const Render narrow[] = QIR_SIMD_TABLE (renderNarrow);
} // namespace
} // namespace voicelanes

std::int64_t VoiceLanes::targets() noexcept { return simd::usableTargets(); }

std::int64_t VoiceLanes::baselineTarget() noexcept { return simd::baselineTarget(); }

// Every kernel gives the same samples, so the choice is only speed: a vector
// mostly idle costs more than a narrower one.
VoiceLanes::Kernel VoiceLanes::fastestFor (int voices) noexcept
{
    const auto available = targets();
    const auto best = available & -available;
    if (voices <= 2)
        return { best, true };
    if (voices <= 4 && (available & HWY_AVX2) != 0)
        return { HWY_AVX2, false };
    return { best, false };
}

void VoiceLanes::render (float* left, float* right, int numSamples, Kernel kernel) noexcept
{
    const auto renderLanes = simd::entryFor (kernel.narrow ? voicelanes::narrow : voicelanes::fullWidth, kernel.target & targets());
    renderLanes (*this, left, right, numSamples);
}
} // namespace qir::syn
#endif // HWY_ONCE
