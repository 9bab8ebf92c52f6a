// Compiled once per vector target by Highway's foreach_target; only the x86
// targets picked below and the baseline are ever called. Static dispatch per
// target, so nothing of Highway is linked and no shared library is needed.
// Only SSE4 and AVX2 are dispatched to on x86; the others are not compiled.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3 | HWY_AVX3_DL)
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lib/syn/LogCosh.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace qir::syn::logcosh::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// log(cosh x) = |x| + log1p(exp(-2|x|)) - log 2: no overflow at any x, and an
// absolute error near 1e-16, which is what a difference quotient needs.
template <class D, class V>
HWY_INLINE V logCosh (D d, V x)
{
    const auto a = hn::Abs (x);
    const auto tail = hn::Log1p (d, hn::Exp (d, hn::Mul (a, hn::Set (d, -2.0))));
    return hn::Add (hn::Sub (a, hn::Set (d, 0.693147180559945309417232121458)), tail);
}

HWY_NOINLINE void runPoints (const double* x, double* f, int count)
{
    const hn::ScalableTag<double> d;
    const auto lanes = static_cast<int> (hn::Lanes (d));

    int i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU (logCosh (d, hn::LoadU (d, x + i)), d, f + i);

    if (i < count)
    {
        // A zero-padded last vector keeps one code path for every count.
        HWY_ALIGN double in[HWY_MAX_BYTES / sizeof (double)] {};
        HWY_ALIGN double out[HWY_MAX_BYTES / sizeof (double)];
        const auto rest = sizeof (double) * static_cast<size_t> (count - i);
        std::memcpy (in, x + i, rest);
        hn::Store (logCosh (d, hn::Load (d, in)), d, out);
        std::memcpy (f + i, out, rest);
    }
}
} // namespace qir::syn::logcosh::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "lib/syn/LogCosh.h"

#include <cmath>

#if HWY_ARCH_X86 && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define QIR_LOGCOSH_X86_DISPATCH 1
#endif

namespace qir::syn::logcosh
{
namespace
{
#if QIR_LOGCOSH_X86_DISPATCH
bool bit (unsigned int word, int index) { return ((word >> index) & 1u) != 0; }

// What Highway's SSE4 and AVX2 targets are compiled for, read from CPUID,
// with the operating system's consent to the AVX registers.
Unit detectUnit() noexcept
{
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid (1, &a, &b, &c, &d) == 0)
        return Unit::library;

    const bool sse4 = bit (c, 9) && bit (c, 19) && bit (c, 20) && bit (c, 1) && bit (c, 25); // ssse3 4.1 4.2 pclmul aes
    if (! sse4)
        return Unit::library;

    const bool fma = bit (c, 12), osxsave = bit (c, 27), avx = bit (c, 28), f16c = bit (c, 29);
    unsigned int a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    const bool leaf7 = __get_cpuid_count (7, 0, &a7, &b7, &c7, &d7) != 0;
    bool avxState = false;
    if (osxsave)
    {
        unsigned int lo = 0, hi = 0;
        __asm__ volatile ("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        avxState = (lo & 6u) == 6u;
    }
    if (leaf7 && fma && avx && f16c && avxState && bit (b7, 3) && bit (b7, 5) && bit (b7, 8)) // bmi avx2 bmi2
        return Unit::avx2;
    return Unit::sse4;
}
#else
Unit detectUnit() noexcept { return Unit::native; }
#endif
} // namespace

double exact (double x) noexcept
{
    return std::log (std::cosh (x));
}

Unit bestUnit() noexcept
{
    static const Unit best = detectUnit();
    return best;
}

bool isAvailable (Unit unit) noexcept
{
    const auto best = bestUnit();
    switch (unit)
    {
        case Unit::library: return true;
        case Unit::native:  return best == Unit::native;
        case Unit::sse4:    return best == Unit::sse4 || best == Unit::avx2;
        case Unit::avx2:    return best == Unit::avx2;
    }
    return false;
}

void run (const double* x, double* f, int count, Unit unit) noexcept
{
    if (! isAvailable (unit))
        unit = Unit::library;

    switch (unit)
    {
#if QIR_LOGCOSH_X86_DISPATCH && (HWY_TARGETS & HWY_AVX2)
        case Unit::avx2: N_AVX2::runPoints (x, f, count); return;
#endif
#if QIR_LOGCOSH_X86_DISPATCH && (HWY_TARGETS & HWY_SSE4)
        case Unit::sse4: N_SSE4::runPoints (x, f, count); return;
#endif
#if ! QIR_LOGCOSH_X86_DISPATCH
        case Unit::native: HWY_STATIC_DISPATCH (runPoints) (x, f, count); return;
#endif
        default:
            for (int i = 0; i < count; ++i)
                f[i] = exact (x[i]);
            return;
    }
}
} // namespace qir::syn::logcosh
#endif // HWY_ONCE
