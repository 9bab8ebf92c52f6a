#include "lib/syn/LogCosh.h"
#include "lib/syn/SimdLevel.h"
#include "lib/syn/VoiceLanes.h"

#include <gtest/gtest.h>
#include <hwy/highway.h>

using qir::syn::simd::Level;
namespace simd = qir::syn::simd;

// The one CPU check behind every kernel choice says what Highway's own
// detection says, and both kernels follow it.
TEST (SimdLevel, AgreesWithHighwaysOwnDetectionAndDrivesBothKernels)
{
#if HWY_ARCH_X86
    // Every feature Highway builds its targets with is one the check reads: a
    // newer Highway asking for more shows here, not as AVX2 quietly unused.
    EXPECT_TRUE (simd::knowsAll (HWY_TARGET_STR_SSE4)) << HWY_TARGET_STR_SSE4;
    EXPECT_TRUE (simd::knowsAll (HWY_TARGET_STR_AVX2)) << HWY_TARGET_STR_AVX2;
    EXPECT_TRUE (simd::knowsAll (HWY_TARGET_STR_AVX3)) << HWY_TARGET_STR_AVX3;

    const auto targets = hwy::SupportedTargets();
    EXPECT_EQ (simd::allows (Level::avx3), (targets & HWY_AVX3) != 0);
    EXPECT_EQ (simd::allows (Level::avx2), (targets & HWY_AVX2) != 0);
    EXPECT_EQ (simd::allows (Level::sse4), (targets & HWY_SSE4) != 0);

    using LogCoshUnit = qir::syn::logcosh::Unit;
    const auto logCoshUnit = qir::syn::logcosh::bestUnit();
    // AVX-512 runs the log-cosh where the build compiled it (not on Windows),
    // else the CPU's AVX2 does.
    EXPECT_EQ (logCoshUnit == LogCoshUnit::avx512, simd::allows (Level::avx3) && RORORA_AVX512_BUILT);
    EXPECT_EQ (logCoshUnit == LogCoshUnit::avx2, simd::allows (Level::avx2) && ! (simd::allows (Level::avx3) && RORORA_AVX512_BUILT));
    EXPECT_EQ (logCoshUnit == LogCoshUnit::sse4, simd::best() == Level::sse4);
    EXPECT_EQ (logCoshUnit == LogCoshUnit::library, simd::best() == Level::baseline);
    EXPECT_EQ (qir::syn::VoiceLanes::isAvailable (qir::syn::VoiceLanes::Unit::avx2),
               qir::syn::voicelanes::hasAvx2Kernel() && simd::allows (Level::avx2));
    EXPECT_EQ (qir::syn::VoiceLanes::isAvailable (qir::syn::VoiceLanes::Unit::avx512),
               qir::syn::voicelanes::hasAvx512Kernel() && simd::allows (Level::avx3));

    EXPECT_TRUE (simd::supportsAll ("sse2")); // every x86-64
#else
    EXPECT_EQ (simd::best(), Level::baseline);
#endif
    // A name the check does not know is never taken as present.
    EXPECT_FALSE (simd::knowsAll ("sse2,warp-drive"));
    EXPECT_FALSE (simd::supportsAll ("sse2,warp-drive"));
    EXPECT_FALSE (simd::supportsAll ("sse2,sse4"));
}
