#pragma once

// First in every file of ours that Highway compiles once per vector target
// (foreach_target): which targets, and the one way a call picks among them.
//
// Not SVE: the kernels are held to the bit on NEON only. Not AVX2 nor AVX-512
// where the platform cannot align the stack beyond 16 bytes for spilled wide
// registers (GCC on Windows, bug 54412): cmake/Platform.cmake's decision,
// handed over as QIR_SIMD_WIDE.
#ifndef QIR_SIMD_WIDE
#error "QIR_SIMD_WIDE (lib/syn/CMakeLists.txt) must say whether AVX2 and AVX-512 may be compiled"
#endif
#ifndef HWY_DISABLED_TARGETS
#if QIR_SIMD_WIDE
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#else
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_AVX2 | HWY_AVX3 | HWY_AVX3_DL)
#endif
#endif

#include "lib/syn/SimdSse2.h"
#include "lib/syn/SimdTargets.h"

#include <hwy/targets.h>

#include <cstddef>

// A table of a function's versions laid out as Highway's own dispatch tables
// are (HWY_EXPORT's, less its first entry, which would call into Highway's
// library): the slot before the list is unused, then the baseline, and last
// our SSE2 version where it is built. Only in a file's HWY_ONCE part, within
// the namespace that holds its HWY_NAMESPACE.
#if QIR_SIMD_SSE2
#define QIR_SIMD_TABLE(function)                                                                                                           \
    {                                                                                                                                      \
        HWY_CHOOSE_FALLBACK (function), HWY_CHOOSE_TARGET_LIST (function), HWY_CHOOSE_FALLBACK (function),                                 \
            &QIR_SIMD_SSE2_NAMESPACE::function                                                                                             \
    }
#elif defined(HWY_CHOOSE_TARGET_LIST)
#define QIR_SIMD_TABLE(function)                                                                                                           \
    {                                                                                                                                      \
        HWY_CHOOSE_FALLBACK (function), HWY_CHOOSE_TARGET_LIST (function), HWY_CHOOSE_FALLBACK (function)                                  \
    }
#else
#define QIR_SIMD_TABLE(function)                                                                                                           \
    {                                                                                                                                      \
        HWY_CHOOSE_FALLBACK (function)                                                                                                     \
    }
#endif

namespace qir::syn::simd
{
// HWY_TARGETS differs from file to file: these are each file's own.
namespace
{
// The targets this file was compiled for that may run here.
inline std::int64_t usableTargets() noexcept { return allowedTargets() & (HWY_TARGETS | QIR_SIMD_SSE2); }

// Slots in a QIR_SIMD_TABLE: Highway's (the unused one, its list, the
// fallback), then ours.
#ifdef HWY_CHOOSE_TARGET_LIST
constexpr std::size_t highwaySlots = HWY_MAX_DYNAMIC_TARGETS + 2;
// slotFor finds a slot by the lowest bit of Highway's chosen-target mask: the
// fallback's bit is the last of Highway's slots, and no bit lies past it.
static_assert (HWY_CHOSEN_TARGET_MASK_SCALAR == (1LL << (highwaySlots - 1)), "Highway's fallback is not the last of its slots");
static_assert ((HWY_CHOSEN_TARGET_MASK_TARGETS >> highwaySlots) == 0, "Highway's chosen-target mask reaches past its slots");
#else
constexpr std::size_t highwaySlots = 1;
#endif
#if QIR_SIMD_SSE2
static_assert ((HWY_TARGETS & QIR_SIMD_SSE2) == 0, "Highway compiles a target of its own in the bit taken for SSE2");
// The bit ranks it as Highway ranks targets (the lowest set bit is the best):
// below SSSE3, above the one-lane targets.
static_assert (QIR_SIMD_SSE2 > HWY_SSSE3 && QIR_SIMD_SSE2 < HWY_EMU128 && QIR_SIMD_SSE2 < HWY_SCALAR,
               "the bit taken for SSE2 does not rank between SSSE3 and the one-lane targets");
// After Highway's list (HWY_MAX_DYNAMIC_TARGETS long) and the fallback.
constexpr std::size_t sse2Slot = highwaySlots;
constexpr std::size_t tableSlots = highwaySlots + 1;
#else
constexpr std::size_t tableSlots = highwaySlots;
#endif

// The slot of the best of the targets in a QIR_SIMD_TABLE; the baseline's
// where none of them was compiled here.
inline std::size_t slotFor (std::int64_t targets) noexcept
{
#if QIR_SIMD_SSE2
    const auto compiled = targets & (HWY_TARGETS | QIR_SIMD_SSE2);
    if (compiled == 0 || (compiled & -compiled) == QIR_SIMD_SSE2)
        return sse2Slot;
#endif
#ifdef HWY_CHOOSE_TARGET_LIST
    const auto mask = (HWY_CHOSEN_TARGET_SHIFT (targets) | HWY_CHOSEN_TARGET_MASK_SCALAR) & HWY_CHOSEN_TARGET_MASK_TARGETS;
    return hwy::Num0BitsBelowLS1Bit_Nonzero64 (static_cast<std::uint64_t> (mask));
#else
    static_cast<void> (targets);
    return 0;
#endif
}

// The entry of a QIR_SIMD_TABLE for the best of the targets. Every table is
// read through here, so each is checked to hold every slot slotFor can give:
// a Highway whose target list is not HWY_MAX_DYNAMIC_TARGETS long fails here.
template <typename Function, std::size_t size>
inline Function entryFor (const Function (&table)[size], std::int64_t targets) noexcept
{
    static_assert (size == tableSlots, "a QIR_SIMD_TABLE does not hold the slots slotFor gives");
    return table[slotFor (targets)];
}
} // namespace
} // namespace qir::syn::simd
