/*
 * Works out which x86 vector level the CPU and its operating system allow, reading CPUID and XCR0
 * once into a table of named features. A comma-separated feature list, spelled as Highway's target
 * strings are, is checked name by name against that table. best() tries the levels from AVX-512
 * down, takes the first whose features are all usable, lets RORORA_SIMD lower it and keeps the
 * answer. Without GCC or Clang on x86 there is no table: only the baseline level is reported and
 * only an empty list counts as known or supported.
 */
#include "lib/syn/SimdLevel.h"

#include <hwy/highway.h>

#include <cstdlib>
#include <cstring>

#if HWY_ARCH_X86 && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define QIR_SIMD_X86 1
#endif

namespace qir::syn::simd
{
namespace
{
// usable is false where CPUID lacks the bit or, for the AVX family, where the system does not save
// the registers.
struct Feature
{
    const char* name;
    bool usable;
};

#if QIR_SIMD_X86
bool bit (unsigned int word, int index) { return ((word >> index) & 1u) != 0; }

// Read from CPUID, the AVX family only where the system saves its registers.
struct Features
{
    // Zero-initialised, so any name the constructor has not set is null, and find skips null
    // names.
    Feature list[16] {};

    Features() noexcept
    {
        unsigned int a = 0, b = 0, c = 0, d = 0;
        __get_cpuid (1, &a, &b, &c, &d); // all clear where the leaf is missing
        bool avxState = false, avx512State = false;
        if (bit (c, 27)) // osxsave
        {
            unsigned int lo = 0, hi = 0;
            // xgetbv is run only after osxsave is seen, because the instruction faults where the
            // system has not enabled it.
            __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            // XCR0 bits 1 and 2 are the SSE and AVX register state; both must be set, hence 6.
            avxState = (lo & 6u) == 6u;
            avx512State = avxState && (lo & 0xe0u) == 0xe0u; // opmask and all of ZMM
        }
        unsigned int a7 = 0, b7 = 0, c7 = 0, d7 = 0;
        // Leaf 7 holds AVX2, BMI and AVX-512; its bits count only where __get_cpuid_count reports
        // that the leaf exists.
        const bool leaf7 = __get_cpuid_count (7, 0, &a7, &b7, &c7, &d7) != 0;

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
            { "avx2", avxState && leaf7 && bit (b7, 5) },
            { "bmi", leaf7 && bit (b7, 3) },
            { "bmi2", leaf7 && bit (b7, 8) },
            { "avx512f", avx512State && leaf7 && bit (b7, 16) },
            { "avx512dq", avx512State && leaf7 && bit (b7, 17) },
            { "avx512bw", avx512State && leaf7 && bit (b7, 30) },
            { "avx512vl", avx512State && leaf7 && bit (b7, 31) },
        };
        // Holds the initialiser to exactly the 16 entries of list, so the copy fills it with
        // nothing left over.
        static_assert (sizeof (found) == sizeof (list));
        std::memcpy (list, found, sizeof (list));
    }

    // The length must match exactly, so "sse4" finds neither "sse4.1" nor "sse4.2" and returns
    // null.
    const Feature* find (const char* name, std::size_t length) const noexcept
    {
        for (const auto& feature : list)
            if (feature.name != nullptr && std::strlen (feature.name) == length && std::strncmp (feature.name, name, length) == 0)
                return &feature;
        return nullptr;
    }
};

const Features& features() noexcept
{
    // The CPU is read on the first call only; the static's initialisation is thread-safe under
    // C++11.
    static const Features read;
    return read;
}
#endif

// Calls check (feature or null) for every comma-separated name; false as soon as one fails.
template <typename Check>
bool everyName (const char* list, Check&& check) noexcept
{
    // Empty names are skipped: for "sse2,,avx", "sse2" is checked, the empty name between the
    // commas is stepped over by one character, and then "avx" is checked. An empty list returns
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

// The widest level is tried first, so the first full match is the best one.
Level detect() noexcept
{
#if QIR_SIMD_X86
    if (supportsAll (HWY_TARGET_STR_AVX3))
        return Level::avx3;
    if (supportsAll (HWY_TARGET_STR_AVX2))
        return Level::avx2;
    if (supportsAll (HWY_TARGET_STR_SSE4))
        return Level::sse4;
#endif
    return Level::baseline;
}
} // namespace

// Only asks whether each name is in the table, not whether the CPU has it.
bool knowsAll (const char* list) noexcept
{
#if QIR_SIMD_X86
    return everyName (list, [] (const char* name, std::size_t length) { return features().find (name, length) != nullptr; });
#else
    return *list == '\0';
#endif
}

// A name the table lacks fails just as an unusable one does.
bool supportsAll (const char* list) noexcept
{
#if QIR_SIMD_X86
    return everyName (list, [] (const char* name, std::size_t length) {
        const auto* feature = features().find (name, length);
        return feature != nullptr && feature->usable;
    });
#else
    return *list == '\0';
#endif
}

// RORORA_SIMD=baseline, sse4 or avx2 holds the units below what the CPU allows (to
// measure or compare what an older CPU runs); it never raises them.
static bool allows (Level level, Level wanted) noexcept { return static_cast<int> (wanted) <= static_cast<int> (level); }

// "baseline" is always honoured; "sse4" and "avx2" only where they are no higher than the detected
// level. Any other value, "avx3" included, leaves the detected level as it is: RORORA_SIMD=avx2 on
// an SSE4-only CPU stays sse4.
static Level capped (Level level) noexcept
{
    const char* cap = std::getenv ("RORORA_SIMD");
    if (cap == nullptr)
        return level;
    if (std::strcmp (cap, "baseline") == 0)
        return Level::baseline;
    if (std::strcmp (cap, "sse4") == 0 && allows (level, Level::sse4))
        return Level::sse4;
    if (std::strcmp (cap, "avx2") == 0 && allows (level, Level::avx2))
        return Level::avx2;
    return level;
}

Level best() noexcept
{
    // Computed once, so changing RORORA_SIMD after the first call has no effect.
    static const Level level = capped (detect());
    return level;
}
} // namespace qir::syn::simd
