#pragma once

// The two-sample polynomial correction around a step, shared by PolyBlepOsc and
// the voices' vector lanes. Internal linkage on purpose: the lanes' kernel is
// compiled for more than one vector unit, and a shared out-of-line copy could be
// the one compiled for a unit this CPU lacks.
namespace qir::syn::polyblep
{
// The correction around a step at u = 0 for a phase step of d per sample.
static inline double residual (double u, double d) noexcept
{
    if (u < d)
    {
        const double w = u / d;
        return 2.0 * w - w * w - 1.0;
    }
    if (u > 1.0 - d)
    {
        const double w = (u - 1.0) / d;
        return w * w + 2.0 * w + 1.0;
    }
    return 0.0;
}

// Where residual() may be non-zero.
static inline bool nearStep (double u, double d) noexcept { return u < d || u > 1.0 - d; }
} // namespace qir::syn::polyblep
