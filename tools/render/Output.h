#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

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

// Writes the audio as a WAV file; 32 bits means float. Returns an error text, empty on success.
juce::String writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, int bitDepth, const juce::File& file);

// Reads a WAV file back and measures what it holds.
std::optional<Levels> measureWav (const juce::File& file);

// Waveform over a spectrogram, as a PNG. Returns an error text, empty on success.
juce::String writePicture (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& file);
} // namespace render
