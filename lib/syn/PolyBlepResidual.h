#pragma once

// The two-sample polynomial correction around a step, as PolyBlepOsc (the exact
// path) applies it; the voices' vector lanes work out the same in vector form.
// Internal linkage on purpose: the lanes' kernel includes PolyBlepOsc and is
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
} // namespace qir::syn::polyblep
