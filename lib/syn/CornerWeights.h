#pragma once

#include <algorithm>
#include <cmath>

namespace qir::syn
{
// Equal-power weights of the square's four corners at a point, clamped into the square.
inline void cornerWeights (float px, float py, float& w0, float& w1, float& w2, float& w3) noexcept
{
    // min and max rather than branches, so a loop of these vectorises.
    px = std::min (std::max (px, 0.0f), 1.0f);
    py = std::min (std::max (py, 0.0f), 1.0f);
    w0 = std::sqrt ((1.0f - px) * (1.0f - py));
    w1 = std::sqrt (px * (1.0f - py));
    w2 = std::sqrt ((1.0f - px) * py);
    w3 = std::sqrt (px * py);
}
} // namespace qir::syn
