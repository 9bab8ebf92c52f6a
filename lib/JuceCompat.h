#pragma once

// The one place that knows which JUCE we are built against (7.0.5 from Debian,
// or upstream 8). Everything else calls these and stays version-agnostic.

#include <juce_graphics/juce_graphics.h>

namespace qir::compat
{
// A font by typeface name, height and style name ("Bold", "Regular", ...).
inline juce::Font namedFont (const juce::String& typefaceName, float height, const juce::String& style)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions {}.withName (typefaceName).withHeight (height).withStyle (style));
#else
    return juce::Font (typefaceName, style, height);
#endif
}

// The default sans-serif typeface at a height, with juce::Font style flags.
inline juce::Font defaultFont (float height, int styleFlags)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags));
#else
    return juce::Font (height, styleFlags);
#endif
}
} // namespace qir::compat
