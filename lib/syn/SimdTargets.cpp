/*
 * Builds the set of target bits this CPU can run: Highway's targets, plus the SSE2 bit where that
 * is built. RORORA_SIMD can lower the set. CPUID and XCR0 are read once into a table of named
 * features, through MSVC intrinsics or GCC and Clang's cpuid.h. Each target is granted when every
 * feature in its Highway target string is usable. detectedTargets and allowedTargets keep their
 * results in function-local statics, so the CPU and the environment are read at the first call
 * only.
 */
#include "lib/syn/SimdTargets.h"
#include "lib/syn/SimdSse2.h"

#include <hwy/highway.h>

#include <cstdlib>
#include <cstring>

#if HWY_ARCH_X86 && defined(_MSC_VER) && ! defined(__clang__)
#include <immintrin.h>
#include <intrin.h>
#define QIR_SIMD_X86_MSVC 1
#elif HWY_ARCH_X86 && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define QIR_SIMD_X86_GNU 1
#endif

namespace qir::syn::simd
{
namespace
{
// usable is false where CPUID lacks the bit or, for the AVX family, where XCR0 shows the registers
// are not saved.
struct Feature
{
    const char* name;
    bool usable;
};

#if QIR_SIMD_X86_MSVC || QIR_SIMD_X86_GNU
bool bit (unsigned int word, int index) { return ((word >> index) & 1u) != 0; }

// CPUID leaf (and subleaf) as eax, ebx, ecx, edx; all clear where the leaf is missing.
void cpuid (unsigned int leaf, unsigned int (&r)[4]) noexcept
{
#if QIR_SIMD_X86_MSVC
    int regs[4] {};
    __cpuid (regs, 0);
    // Leaf 0's eax is the highest leaf there is; a request above it gets zeros rather than
    // whatever the CPU would answer.
    if (static_cast<unsigned int> (regs[0]) < leaf)
    {
        r[0] = r[1] = r[2] = r[3] = 0;
        return;
    }
    // Subleaf 0 for every leaf, matching the GNU branch's __get_cpuid_count.
    __cpuidex (regs, static_cast<int> (leaf), 0);
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<unsigned int> (regs[i]);
#else
    // Cleared first because __get_cpuid_count returns without writing its outputs when the leaf is
    // missing.
    r[0] = r[1] = r[2] = r[3] = 0;
    __get_cpuid_count (leaf, 0, &r[0], &r[1], &r[2], &r[3]);
#endif
}

// The features the operating system saves the registers of (XCR0).
unsigned int savedState() noexcept
{
#if QIR_SIMD_X86_MSVC
    // XCR0 is register 0 of xgetbv.
    return static_cast<unsigned int> (_xgetbv (0));
#else
    unsigned int lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    // Only the low half is kept: the SSE, AVX, opmask and ZMM state bits tested here all lie below
    // bit 32.
    return lo;
#endif
}

// Read from CPUID, the AVX family only where the system saves its registers.
struct Features
{
    // Zero-initialised, so any name not yet set is null, which find skips.
    Feature list[16] {};

    Features() noexcept
    {
        unsigned int one[4], seven[4];
        cpuid (1, one);
        // A missing leaf 7 reads as all zero, so AVX2, BMI and AVX-512 come out false with no
        // separate check.
        cpuid (7, seven);
        const unsigned int c = one[2], d = one[3], b7 = seven[1];
        bool avxState = false, avx512State = false;
        if (bit (c, 27)) // osxsave
        {
            const unsigned int state = savedState();
            // XCR0 bits 1 and 2 are the SSE and AVX register state; both must be set, hence 6.
            avxState = (state & 6u) == 6u;
            avx512State = avxState && (state & 0xe0u) == 0xe0u; // opmask and all of ZMM
        }

        const Feature found[] {
            { "sse2", bit (d, 26) },
            { "ssse3", bit (c, 9) },
            { "sse4.1", bit (c, 19) },
            { "sse4.2", bit (c, 20) },
            { "pclmul", bit (c, 1) },
            { "aes", bit (c, 25) },
            { "avx", avxState && bit (c, 28) },
            { "fma", avxState && bit (c, 12) },
            { "f16c", avxState && bit (c, 29) },
            { "avx2", avxState && bit (b7, 5) },
            { "bmi", bit (b7, 3) },
            { "bmi2", bit (b7, 8) },
            { "avx512f", avx512State && bit (b7, 16) },
            { "avx512dq", avx512State && bit (b7, 17) },
            { "avx512bw", avx512State && bit (b7, 30) },
            { "avx512vl", avx512State && bit (b7, 31) },
        };
        // Holds the initialiser to exactly 16 entries, so the copy fills list completely.
        static_assert (sizeof (found) == sizeof (list));
        std::memcpy (list, found, sizeof (list));
    }

    const Feature* find (const char* name, std::size_t length) const noexcept
    {
        // The length must match exactly, so "sse4" finds neither "sse4.1" nor "sse4.2".
        for (const auto& feature : list)
            if (feature.name != nullptr && std::strlen (feature.name) == length && std::strncmp (feature.name, name, length) == 0)
                return &feature;
        return nullptr;
    }
};

const Features& features() noexcept
{
    static const Features read;
    return read;
}
#endif

// Calls check (name, length) for every comma-separated name; false as soon as one fails.
template <typename Check>
bool everyName (const char* list, Check&& check) noexcept
{
    // Empty names are skipped: "sse2,,avx" checks "sse2" and then "avx". An empty list returns
    // true.
    for (const char* name = list; *name != '\0';)
    {
        const char* end = std::strchr (name, ',');
        const auto length = end != nullptr ? static_cast<std::size_t> (end - name) : std::strlen (name);
        if (length > 0 && ! check (name, length))
            return false;
        name += length + (end != nullptr ? 1 : 0);
    }
    return true;
}

std::int64_t detect() noexcept
{
    // The build's own targets run wherever the build runs.
    std::int64_t targets = HWY_EMU128 | HWY_SCALAR | HWY_ENABLED_BASELINE;
#if QIR_SIMD_X86_MSVC || QIR_SIMD_X86_GNU
    // Each target needs every feature Highway compiles it with.
    const struct
    {
        std::int64_t target;
        const char* features;
    } x86[] { { HWY_SSSE3, HWY_TARGET_STR_SSSE3 },
              { HWY_SSE4, HWY_TARGET_STR_SSE4 },
              { HWY_AVX2, HWY_TARGET_STR_AVX2 },
              { HWY_AVX3, HWY_TARGET_STR_AVX3 } };
    // Each entry is tested separately and adds only its own bit, so several x86 targets can be set
    // at once; a caller takes the lowest bit as the best.
    for (const auto& each : x86)
        if (supportsAll (each.features))
            targets |= each.target;
#if QIR_SIMD_SSE2
    // The SSE2 kernels' bit passes the same check, against their one-feature string.
    if (supportsAll (QIR_SIMD_SSE2_TARGET_STR))
        targets |= QIR_SIMD_SSE2;
#endif
#endif
    return targets;
}
} // namespace

// Only asks whether each name is in the table, not whether the CPU has it; without the x86 table
// only an empty list passes.
bool knowsAll (const char* list) noexcept
{
#if QIR_SIMD_X86_MSVC || QIR_SIMD_X86_GNU
    return everyName (list, [] (const char* name, std::size_t length) { return features().find (name, length) != nullptr; });
#else
    return *list == '\0';
#endif
}

// A name missing from the table fails just as an unusable one does.
bool supportsAll (const char* list) noexcept
{
#if QIR_SIMD_X86_MSVC || QIR_SIMD_X86_GNU
    return everyName (list, [] (const char* name, std::size_t length) {
        const auto* feature = features().find (name, length);
        return feature != nullptr && feature->usable;
    });
#else
    return *list == '\0';
#endif
}

std::int64_t detectedTargets() noexcept
{
    static const std::int64_t targets = detect();
    return targets;
}

// Where the SSE2 kernels are built, their bit stands for the baseline. It ranks above the one-lane
// static target, so capping at it keeps the SSE2 kernels.
std::int64_t baselineTarget() noexcept { return QIR_SIMD_SSE2 != 0 ? QIR_SIMD_SSE2 : HWY_STATIC_TARGET; }

// Capping only clears bits and never adds one. A null or unknown cap returns the targets
// unchanged.
std::int64_t capped (std::int64_t targets, const char* cap) noexcept
{
    if (cap == nullptr)
        return targets;
    const struct
    {
        const char* name;
        std::int64_t target;
    } caps[] {
        { "baseline", baselineTarget() }, { "ssse3", HWY_SSSE3 }, { "sse4", HWY_SSE4 }, { "avx2", HWY_AVX2 }, { "avx512", HWY_AVX3 }
    };
    for (const auto& each : caps)
        if (std::strcmp (cap, each.name) == 0)
            return targets & ~(each.target - 1); // better targets have lower bits
    return targets;
}

std::int64_t allowedTargets() noexcept
{
    // The cap is read once, so changing RORORA_SIMD after the first call has no effect.
    static const std::int64_t targets = capped (detectedTargets(), std::getenv ("RORORA_SIMD"));
    return targets;
}

const char* name (std::int64_t target) noexcept
{
    // The SSE2 bit is not one Highway names, so it gets its own name; every other bit goes to
    // hwy::TargetName.
    return QIR_SIMD_SSE2 != 0 && target == QIR_SIMD_SSE2 ? "SSE2" : hwy::TargetName (target);
}
} // namespace qir::syn::simd
