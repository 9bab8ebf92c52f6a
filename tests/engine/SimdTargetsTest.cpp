#include "lib/syn/LogCosh.h"
#include "lib/syn/SimdSse2.h"
#include "lib/syn/SimdTargets.h"
#include "lib/syn/VoiceLanes.h"

#include <gtest/gtest.h>
#include <hwy/highway.h>

namespace simd = qir::syn::simd;
using qir::syn::VoiceLanes;

// The one CPU check behind every kernel's choice says what Highway's own
// detection says, for every x86 target our kernels are compiled for.
TEST (SimdTargets, AgreeWithHighwaysOwnDetection)
{
    const auto detected = simd::detectedTargets();
    EXPECT_NE (detected & HWY_EMU128, 0);
    EXPECT_NE (detected & HWY_SCALAR, 0);
#if HWY_ARCH_X86
    // Every feature Highway builds its targets with is one the check reads: a
    // newer Highway asking for more shows here, not as AVX2 quietly unused.
    EXPECT_TRUE (simd::knowsAll (HWY_TARGET_STR_SSSE3)) << HWY_TARGET_STR_SSSE3;
    EXPECT_TRUE (simd::knowsAll (HWY_TARGET_STR_SSE4)) << HWY_TARGET_STR_SSE4;
    EXPECT_TRUE (simd::knowsAll (HWY_TARGET_STR_AVX2)) << HWY_TARGET_STR_AVX2;
    EXPECT_TRUE (simd::knowsAll (HWY_TARGET_STR_AVX3)) << HWY_TARGET_STR_AVX3;

    constexpr std::int64_t x86 = HWY_SSSE3 | HWY_SSE4 | HWY_AVX2 | HWY_AVX3;
    EXPECT_EQ (detected & x86, hwy::SupportedTargets() & x86);
    EXPECT_TRUE (simd::supportsAll ("sse2")); // every x86-64
#endif
#if QIR_SIMD_SSE2
    EXPECT_TRUE (simd::knowsAll (QIR_SIMD_SSE2_TARGET_STR)) << QIR_SIMD_SSE2_TARGET_STR;
    EXPECT_NE (detected & QIR_SIMD_SSE2, 0);
#endif
    // A name the check does not know is never taken as present.
    EXPECT_FALSE (simd::knowsAll ("sse2,warp-drive"));
    EXPECT_FALSE (simd::supportsAll ("sse2,warp-drive"));
    EXPECT_FALSE (simd::supportsAll ("sse2,sse4"));
}

// RORORA_SIMD holds the kernels at or below the target it names, and never
// lifts them above what the CPU runs.
TEST (SimdTargets, ACapLeavesTheNamedTargetAndThoseBelowIt)
{
    // Our SSE2 kernels, where built, count as a baseline: every x86-64 runs them.
    constexpr std::int64_t oneLane = HWY_EMU128 | HWY_SCALAR;
    constexpr std::int64_t baselines = oneLane | QIR_SIMD_SSE2;
    constexpr std::int64_t all = baselines | HWY_SSSE3 | HWY_SSE4 | HWY_AVX2 | HWY_AVX3 | HWY_AVX3_DL;
    constexpr std::int64_t noAvx = baselines | HWY_SSSE3 | HWY_SSE4;
    constexpr std::int64_t baseline = QIR_SIMD_SSE2 != 0 ? baselines : all & ~(HWY_STATIC_TARGET - 1);
    const struct
    {
        std::int64_t targets;
        const char* cap;
        std::int64_t expected;
    } cases[] {
        { all, nullptr, all },    { all, "avx512", all & ~HWY_AVX3_DL },       { all, "avx2", noAvx | HWY_AVX2 },
        { all, "sse4", noAvx },   { all, "ssse3", baselines | HWY_SSSE3 },     { all, "baseline", baseline },
        { noAvx, "avx2", noAvx }, // never adds one
        { all, "avx3", all },     // unknown: no cap
        { all, "", all },         { baselines | HWY_AVX2, "sse4", baselines },
    };
    for (const auto& each : cases)
        EXPECT_EQ (simd::capped (each.targets, each.cap), each.expected) << (each.cap != nullptr ? each.cap : "(none)");
    EXPECT_NE (simd::capped (all, "baseline") & HWY_STATIC_TARGET, 0);
}

// Both kinds of kernel, the lanes and the log-cosh, are compiled for the same
// targets and run the best one the CPU allows; AVX2 and AVX-512 only where the
// platform can keep their registers (cmake/Platform.cmake).
TEST (SimdTargets, BothKernelsRunTheBestTargetAllowed)
{
    const auto allowed = simd::allowedTargets();
    const auto lanes = VoiceLanes::targets();
    EXPECT_EQ (lanes, qir::syn::logcosh::targets());
    EXPECT_EQ (lanes & ~allowed, 0);
    EXPECT_NE (lanes & VoiceLanes::baselineTarget(), 0);
#if HWY_ARCH_X86
    EXPECT_EQ (lanes & (HWY_SSSE3 | HWY_SSE4), allowed & (HWY_SSSE3 | HWY_SSE4));
#endif
#if QIR_SIMD_SSE2
    // Ours is the lanes' baseline, and on x86-64 never held back.
    EXPECT_EQ (VoiceLanes::baselineTarget(), QIR_SIMD_SSE2);
    EXPECT_NE (lanes & QIR_SIMD_SSE2, 0);
#endif
#if HWY_ARCH_X86_64 // Highway leaves AVX2 and AVX-512 out for 32-bit x86, and AVX-512 for MSVC
    EXPECT_EQ (lanes & HWY_AVX2, RORORA_SIMD_WIDE ? allowed & HWY_AVX2 : 0);
#if ! HWY_COMPILER_MSVC
    EXPECT_EQ (lanes & HWY_AVX3, RORORA_SIMD_WIDE ? allowed & HWY_AVX3 : 0);
#endif
#endif

    // The log-cosh runs the best of them, or the C library where only the
    // baseline is left and that has no vectors; the lanes' choice by the
    // number of voices is among them, the widest for eight.
    const auto best = lanes & -lanes;
    const bool vectors = (best & (HWY_EMU128 | HWY_SCALAR)) == 0;
    EXPECT_EQ (qir::syn::logcosh::bestTarget(), vectors ? best : qir::syn::logcosh::library);
    for (int voices = 1; voices <= VoiceLanes::width; ++voices)
        EXPECT_NE (VoiceLanes::fastestFor (voices).target & lanes, 0) << voices << " voices";
    EXPECT_EQ (VoiceLanes::fastestFor (VoiceLanes::width).target, best);
    EXPECT_FALSE (VoiceLanes::fastestFor (VoiceLanes::width).narrow);
}
