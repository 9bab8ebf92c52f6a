#pragma once

#include <cstdint>

namespace qir::syn::simd
{
// Sets of Highway's vector targets, as its HWY_AVX3, HWY_AVX2, HWY_SSE4, ...
// bits: a lower bit is a better target. Our kernels are compiled for several
// of them (lib/syn/SimdKernel.h) and run the best one here.

// The targets this CPU and its system run, read once: what Highway's own
// hwy::SupportedTargets() says, worked out here because that lives in
// Highway's library, which the plug-in does not link. The baseline targets
// (EMU128, SCALAR) are always among them.
std::int64_t detectedTargets() noexcept;

// The detected targets that the kernels may use: RORORA_SIMD holds them below
// what the CPU allows (see capped), to measure what an older CPU runs.
std::int64_t allowedTargets() noexcept;

// The build's own target, which runs wherever the build does: on x86-64 with
// GCC or Clang our SSE2 kernels (lib/syn/SimdSse2.h), elsewhere Highway's
// static target (EMU128, SCALAR, NEON, ...).
std::int64_t baselineTarget() noexcept;

// The targets less every one better than the target cap names: "baseline"
// (baselineTarget()), "ssse3", "sse4", "avx2" or "avx512". Never adds one; a
// null or unknown name changes nothing.
std::int64_t capped (std::int64_t targets, const char* cap) noexcept;

// Highway's name of one target ("AVX3", "EMU128", ...), "SSE2" for ours.
const char* name (std::int64_t target) noexcept;

// Whether every feature in a target list ("sse2,ssse3,avx2", as Highway and
// the compiler's target attributes spell them) is known here / usable here.
// An unknown name is never usable: a newer Highway asking for more than this
// check knows falls back to a lower target rather than fault.
bool knowsAll (const char* features) noexcept;
bool supportsAll (const char* features) noexcept;
} // namespace qir::syn::simd
