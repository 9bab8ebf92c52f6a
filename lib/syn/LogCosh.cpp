// Highway's vector maths, compiled once per vector target (lib/syn/SimdKernel.h).
#include "lib/syn/SimdKernel.h"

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

#if QIR_SIMD_SSE2
namespace qir::syn::logcosh::QIR_SIMD_SSE2_NAMESPACE
{
void runPoints (const double* x, double* f, int count);
int runQuotients (const double* x, const double* f, double* y, int count, double nearEqual);
} // namespace qir::syn::logcosh::QIR_SIMD_SSE2_NAMESPACE
#endif

namespace qir::syn::logcosh
{
namespace
{
using Points = void (*) (const double*, double*, int);
using Quotients = int (*) (const double*, const double*, double*, int, double);
const Points points[] = QIR_SIMD_TABLE (runPoints);
const Quotients quotientsBy[] = QIR_SIMD_TABLE (runQuotients);

void libraryPoints (const double* x, double* f, int count)
{
    for (int i = 0; i < count; ++i)
        f[i] = exact (x[i]);
}
} // namespace

double exact (double x) noexcept { return std::log (std::cosh (x)); }

std::int64_t targets() noexcept { return simd::usableTargets(); }

std::int64_t bestTarget() noexcept
{
    const auto available = targets();
    const auto best = available & -available;
    // Without vectors, the C library is the quicker.
    return (best & (HWY_EMU128 | HWY_SCALAR)) != 0 ? library : best;
}

void run (const double* x, double* f, int count, std::int64_t target) noexcept
{
    if (target == library)
        libraryPoints (x, f, count);
    else
        simd::entryFor (points, target & targets()) (x, f, count);
}

int quotients (const double* x, const double* f, double* y, int count, double nearEqual, std::int64_t target) noexcept
{
    return simd::entryFor (quotientsBy, target & targets()) (x, f, y, count, nearEqual);
}
} // namespace qir::syn::logcosh
#endif // HWY_ONCE
