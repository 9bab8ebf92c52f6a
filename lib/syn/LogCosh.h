#pragma once

#include <cstdint>

namespace qir::syn::logcosh
{
// F(x) = log(cosh x) over a run of points, and the difference quotients the
// drive stage takes of it: by Highway's vector maths, compiled for each of its
// targets (lib/syn/SimdKernel.h), or by the C library.
double exact (double x) noexcept;

// In place of a target: the C library's log and cosh, one point at a time.
constexpr std::int64_t library = 0;

// The targets this build compiled the maths for that this CPU runs (RORORA_SIMD
// may hold some back), the baseline always among them; and the best of them,
// or the library where that is the baseline without vectors (EMU128, SCALAR).
std::int64_t targets() noexcept;
std::int64_t bestTarget() noexcept;

// f[i] = F(x[i]) for i < count, within a few ulps of exact(). A target not
// among targets() runs the baseline's maths.
void run (const double* x, double* f, int count, std::int64_t target) noexcept;
inline void run (const double* x, double* f, int count) noexcept { run (x, f, count, bestTarget()); }

// The difference quotients of F between neighbours, for count + 1 points x
// and their f: y[i] = (f[i + 1] - f[i]) / (x[i + 1] - x[i]), or 0 where the two
// points lie nearer than nearEqual (left for the caller). Returns how many
// were that near. A subtraction and a division round alike on every target,
// so every target gives the same bits (the library's are the baseline's).
int quotients (const double* x, const double* f, double* y, int count, double nearEqual, std::int64_t target) noexcept;
inline int quotients (const double* x, const double* f, double* y, int count, double nearEqual) noexcept
{
    return quotients (x, f, y, count, nearEqual, bestTarget());
}
} // namespace qir::syn::logcosh
