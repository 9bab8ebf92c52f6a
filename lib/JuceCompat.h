#pragma once

// The one place that knows which JUCE we are built against (7.0.5 from Debian,
// or upstream 8). Everything else calls these and stays version-agnostic.

#include <juce_graphics/juce_graphics.h>

#if JUCE_LINUX
namespace juce
{
// JUCE's own message pump step; public API for it exists only with modal loops.
#if JUCE_MAJOR_VERSION >= 8
namespace detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
} // namespace juce
#endif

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

#if JUCE_LINUX
// Runs the message loop for a while on the message thread (tests and tools only).
inline void runMessageLoopFor (int milliseconds)
{
   #if JUCE_MAJOR_VERSION >= 8
    using juce::detail::dispatchNextMessageOnSystemQueue;
   #else
    using juce::dispatchNextMessageOnSystemQueue;
   #endif
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
#endif
} // namespace qir::compat
