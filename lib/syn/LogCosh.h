#pragma once

namespace qir::syn::logcosh
{
// Which vector unit evaluates F(x) = log(cosh x) over a run of points, and the
// difference quotients the drive stage takes of it. On x86-64
// the choice is made once from the CPU; elsewhere the build's own target runs.
enum class Unit {
    library, // the C library's log and cosh, one point at a time
    sse4,    // two lanes
    avx2,    // four lanes, fused multiply-add
    native,  // the build's baseline target (non-x86)
    avx512   // eight lanes, fused multiply-add
};

double exact (double x) noexcept;

Unit bestUnit() noexcept;
bool isAvailable (Unit unit) noexcept;

// f[i] = F(x[i]) for i < count, within a few ulps of exact().
void run (const double* x, double* f, int count, Unit unit) noexcept;
inline void run (const double* x, double* f, int count) noexcept { run (x, f, count, bestUnit()); }

// The difference quotients of F between neighbours, for count + 1 points x
// and their f: y[i] = (f[i + 1] - f[i]) / (x[i + 1] - x[i]), or 0 where the two
// points lie nearer than nearEqual (left for the caller). Returns how many
// were that near. A subtraction and a division round alike in every unit, so
// every unit gives the same bits.
int quotients (const double* x, const double* f, double* y, int count, double nearEqual, Unit unit) noexcept;
inline int quotients (const double* x, const double* f, double* y, int count, double nearEqual) noexcept
{
    return quotients (x, f, y, count, nearEqual, bestUnit());
}
} // namespace qir::syn::logcosh
