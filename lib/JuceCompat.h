#pragma once

// The few places where JUCE 7 and JUCE 8 want different calls, in one spot.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace qir::compat
{
// 32 bits means IEEE float in both versions. Returns null (the stream is
// dropped) when the format refuses the settings.
inline std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::OutputStream> stream,
                                                                 double sampleRate, int numChannels, int bitsPerSample)
{
    juce::WavAudioFormat wav;
#if JUCE_VERSION >= 0x080009
    return wav.createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                            .withSampleRate (sampleRate)
                                            .withNumChannels (numChannels)
                                            .withBitsPerSample (bitsPerSample));
#else
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), bitsPerSample, {}, 0));
    if (writer != nullptr)
        stream.release(); // now owned by the writer
    return writer;
#endif
}
} // namespace qir::compat
