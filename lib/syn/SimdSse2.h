#pragma once

// Highway 1.0.0 to 1.0.3 have no SSE2 target, so an x86-64 CPU without SSSE3 would run its
// one-lane baseline. Where GCC or Clang build for plain x86-64, the kernels are
// compiled once more as Highway's 128-bit x86 operations under a target of
// SSE2 alone (lib/syn/SimdSse2.cpp), and take the bit Highway keeps free for
// SSE2: below SSSE3, above the one-lane baseline. QIR_SIMD_SSE2 is 0 elsewhere:
// MSVC (no target pragmas), other architectures, a build whose own target has
// SSSE3 already, and a Highway with an SSE2 target of its own.
#include <hwy/detect_targets.h>

#if ! defined(HWY_SSE2) && HWY_ARCH_X86_64 && (HWY_COMPILER_GCC || HWY_COMPILER_CLANG)                                                     \
    && (HWY_STATIC_TARGET & (HWY_EMU128 | HWY_SCALAR)) != 0
#define QIR_SIMD_SSE2 (1LL << 14)
// What the kernels are compiled with and what the CPU must have, as Highway's HWY_TARGET_STR_*.
#define QIR_SIMD_SSE2_TARGET_STR "sse2"
#define QIR_SIMD_SSE2_NAMESPACE N_QIR_SSE2
#else
#define QIR_SIMD_SSE2 0
#endif
