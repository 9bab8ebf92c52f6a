#pragma once

// How crisply the editor's title is drawn, from a picture of the editor at some
// scale. Plain C++ so that hosts built without JUCE (the lilv one) measure
// exactly as the JUCE-based tests do.
#include <cmath>

namespace testing_support
{
// Pixels part way between background and text, per pixel fully text-coloured.
// Drawn at a larger scale the edges stay one physical pixel wide while the
// strokes grow, so the ratio falls; a picture drawn small and stretched keeps
// (or, smoothed, raises) it.
struct EdgeCount
{
    int full = 0, partial = 0;
    double ratio() const { return full > 0 ? static_cast<double> (partial) / full : 1e9; }
};

// greenAt (x, y) gives the green level (0-255) of a physical pixel. The title
// "RORORA" sits at (20, 28, 380, 30) in the editor's own coordinates, light on
// the plain background.
template <typename GreenAt>
EdgeCount titleEdges (GreenAt&& greenAt, double scale)
{
    const auto at = [scale] (double v) { return static_cast<int> (std::lround (v * scale)); };
    const int background = 0x0c, text = 0xea;
    EdgeCount count;
    for (int y = at (28.0); y < at (58.0); ++y)
        for (int x = at (20.0); x < at (400.0); ++x)
        {
            const double level = (greenAt (x, y) - background) / static_cast<double> (text - background);
            count.full += level > 0.75 ? 1 : 0;
            count.partial += level > 0.25 && level <= 0.75 ? 1 : 0;
        }
    return count;
}

// What a picture drawn at `scale` should show against the same title at 1x:
// the title grown by the scale in each direction, with edges as thin in
// physical pixels as at 1x (so relatively fewer of them). Empty when it does;
// otherwise what is wrong.
inline const char* scaledSharplyFrom (const EdgeCount& one, const EdgeCount& scaled, double scale)
{
    const double area = scale * scale;
    if (std::abs (scaled.full - one.full * area) > one.full * area * 0.25)
        return "the title is not grown by the scale";
    if (scaled.ratio() >= one.ratio() * (scale >= 2.0 ? 0.7 : 0.85))
        return "the title's edges are as soft as a stretched picture's";
    return "";
}
} // namespace testing_support
