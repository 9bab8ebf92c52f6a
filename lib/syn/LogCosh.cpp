// Compiled once per vector target by Highway's foreach_target; only the x86
// targets lib/syn/SimdLevel allows and the baseline are ever called. Static dispatch per
// target, so nothing of Highway is linked and no shared library is needed.
// Only SSE4, AVX2 and AVX3 (AVX-512) are dispatched to on x86; the others are
// not compiled. AVX3 only where the build says the platform takes AVX-512
// code (QIR_LOGCOSH_AVX512, from cmake/Plugin.cmake).
#ifndef HWY_DISABLED_TARGETS
#if QIR_LOGCOSH_AVX512
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3_DL)
#else
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3 | HWY_AVX3_DL)
#endif
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lib/syn/LogCosh.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

#include <cmath>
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

// One quotient as the vectors take it: the same subtraction, comparison and
// division, so a short tail rounds as the full vectors do.
inline int quotientAt (const double* x, const double* f, double* y, int i, double nearEqual)
{
    const double dx = x[i + 1] - x[i];
    const bool near = std::abs (dx) < nearEqual;
    y[i] = near ? 0.0 : (f[i + 1] - f[i]) / dx;
    return near ? 1 : 0;
}

HWY_NOINLINE int runQuotients (const double* x, const double* f, double* y, int count, double nearEqual)
{
    const hn::ScalableTag<double> d;
    const auto lanes = static_cast<int> (hn::Lanes (d));
    const auto threshold = hn::Set (d, nearEqual);

    int near = 0;
    int i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        const auto dx = hn::Sub (hn::LoadU (d, x + i + 1), hn::LoadU (d, x + i));
        const auto df = hn::Sub (hn::LoadU (d, f + i + 1), hn::LoadU (d, f + i));
        const auto isNear = hn::Lt (hn::Abs (dx), threshold);
        hn::StoreU (hn::IfThenZeroElse (isNear, hn::Div (df, dx)), d, y + i);
        near += static_cast<int> (hn::CountTrue (d, isNear));
    }
    for (; i < count; ++i)
        near += quotientAt (x, f, y, i, nearEqual);
    return near;
}
} // namespace qir::syn::logcosh::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "lib/syn/LogCosh.h"

#include <cmath>

#include "lib/syn/SimdLevel.h"

#if HWY_ARCH_X86
#define QIR_LOGCOSH_X86_DISPATCH 1
#endif

namespace qir::syn::logcosh
{
namespace
{
// The units this build compiled (Highway leaves out targets it knows a
// compiler gets wrong), each usable where the CPU allows its level.
bool built (Unit unit) noexcept
{
    switch (unit)
    {
        case Unit::library: return true;
#if QIR_LOGCOSH_X86_DISPATCH
        case Unit::sse4: return (HWY_TARGETS & HWY_SSE4) != 0;
        case Unit::avx2: return (HWY_TARGETS & HWY_AVX2) != 0;
        case Unit::avx512: return (HWY_TARGETS & HWY_AVX3) != 0;
#else
        case Unit::native: return true;
#endif
        default: return false;
    }
}

Unit detectUnit() noexcept
{
#if QIR_LOGCOSH_X86_DISPATCH
    if (built (Unit::avx512) && simd::allows (simd::Level::avx3))
        return Unit::avx512;
    if (built (Unit::avx2) && simd::allows (simd::Level::avx2))
        return Unit::avx2;
    if (built (Unit::sse4) && simd::allows (simd::Level::sse4))
        return Unit::sse4;
    return Unit::library;
#else
    return Unit::native;
#endif
}
} // namespace

double exact (double x) noexcept { return std::log (std::cosh (x)); }

Unit bestUnit() noexcept
{
    static const Unit best = detectUnit();
    return best;
}

bool isAvailable (Unit unit) noexcept
{
    switch (unit)
    {
        case Unit::library: return true;
        case Unit::native: return built (unit);
        case Unit::sse4: return built (unit) && simd::allows (simd::Level::sse4);
        case Unit::avx2: return built (unit) && simd::allows (simd::Level::avx2);
        case Unit::avx512: return built (unit) && simd::allows (simd::Level::avx3);
    }
    return false;
}

namespace
{
void libraryPoints (const double* x, double* f, int count)
{
    for (int i = 0; i < count; ++i)
        f[i] = exact (x[i]);
}

// Each unit's kernels; the library's maths, and the build's baseline target
// for the quotients, where a unit is missing from this CPU or this build.
struct Kernels
{
    void (*points) (const double*, double*, int);
    int (*quotients) (const double*, const double*, double*, int, double);
};

Kernels kernelsFor (Unit unit) noexcept
{
    if (! isAvailable (unit))
        unit = Unit::library;

    switch (unit)
    {
#if QIR_LOGCOSH_X86_DISPATCH && (HWY_TARGETS & HWY_AVX3)
        case Unit::avx512: return { &N_AVX3::runPoints, &N_AVX3::runQuotients };
#endif
#if QIR_LOGCOSH_X86_DISPATCH && (HWY_TARGETS & HWY_AVX2)
        case Unit::avx2: return { &N_AVX2::runPoints, &N_AVX2::runQuotients };
#endif
#if QIR_LOGCOSH_X86_DISPATCH && (HWY_TARGETS & HWY_SSE4)
        case Unit::sse4: return { &N_SSE4::runPoints, &N_SSE4::runQuotients };
#endif
#if ! QIR_LOGCOSH_X86_DISPATCH
        case Unit::native: return { &HWY_STATIC_DISPATCH (runPoints), &HWY_STATIC_DISPATCH (runQuotients) };
#endif
        default: return { &libraryPoints, &HWY_STATIC_DISPATCH (runQuotients) };
    }
}
} // namespace

void run (const double* x, double* f, int count, Unit unit) noexcept { kernelsFor (unit).points (x, f, count); }

int quotients (const double* x, const double* f, double* y, int count, double nearEqual, Unit unit) noexcept
{
    return kernelsFor (unit).quotients (x, f, y, count, nearEqual);
}
} // namespace qir::syn::logcosh
#endif // HWY_ONCE
