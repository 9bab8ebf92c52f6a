#pragma once

// The one place that knows which JUCE we are built against (7.0.5 from Debian,
// or upstream 8). Everything else calls these and stays version-agnostic.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

// JUCE's own step of its message loop. Its public loop for a while
// (runDispatchLoopUntil) exists only where modal loops are compiled in, which
// the plug-in is built without; the tests' hosts pump with this instead.
namespace juce
{
#if JUCE_MAJOR_VERSION >= 8
namespace detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
} // namespace juce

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

// A WAV writer; 32 bits means IEEE float in both versions. Returns null (the
// stream is dropped) when the format refuses the settings.
inline std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::OutputStream> stream, double sampleRate,
                                                                 int numChannels, int bitsPerSample)
{
    juce::WavAudioFormat wav;
#if JUCE_VERSION >= 0x080009
    return wav.createWriterFor (
        stream,
        juce::AudioFormatWriterOptions {}.withSampleRate (sampleRate).withNumChannels (numChannels).withBitsPerSample (bitsPerSample));
#else
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), bitsPerSample, {}, 0));
    if (writer != nullptr)
        stream.release(); // now owned by the writer
    return writer;
#endif
}

// Delivers the next message waiting on the calling (message) thread; false
// when none was waiting.
inline bool dispatchNextMessage()
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::detail::dispatchNextMessageOnSystemQueue (true);
#else
    return juce::dispatchNextMessageOnSystemQueue (true);
#endif
}
} // namespace qir::compat
