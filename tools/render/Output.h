#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace render
{
struct Levels
{
    juce::int64 frames = 0;
    int channels = 0;
    double sampleRate = 0.0;
    float peak = 0.0f; // linear, over all channels
    double rms = 0.0;  // linear, over all channels
};

double toDecibels (double gain); // -inf for silence

// A WAV file written block by block as the audio arrives; 32 bits means float.
class WavFileWriter
{
public:
    WavFileWriter (const juce::File& file, double sampleRate, int numChannels, int bitDepth);

    // Why the file could not be opened or written; empty while all is well.
    const juce::String& error() const { return problem; }

    // The first numChannels channels of the block's first numSamples frames.
    bool write (const juce::AudioBuffer<float>& block, int numChannels, int numSamples);

    // Completes the header. Returns an error text, empty on success.
    juce::String finish();

private:
    juce::File file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::String problem;
};

// Reads a WAV file back and measures what it holds.
std::optional<Levels> measureWav (const juce::File& file);
} // namespace render
