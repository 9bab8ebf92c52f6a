#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include "tools/render/Spectrum.h"

#include <vector>

namespace render
{
// The render's picture, a waveform over a spectrogram, drawn as the audio
// streams past: it keeps a fixed-size image and one FFT frame of history, so
// its memory does not grow with the length of the render. The length must be
// known up front (the picture's time axis spans it).
class PictureBuilder
{
public:
    PictureBuilder (double sampleRate, juce::int64 totalFrames);

    // The next numSamples frames of the first numChannels channels, in order.
    void add (const juce::AudioBuffer<float>& block, int numChannels, int numSamples);

    // Completes the picture (samples past the end count as silence) and writes
    // it as a PNG. Returns an error text, empty on success.
    juce::String writePng (const juce::File& file);

private:
    struct Column
    {
        float low = 0.0f, high = 0.0f;
        double squares = 0.0;
    };

    juce::int64 waveformStart (int x) const;
    juce::int64 waveformEnd (int x) const;
    juce::int64 spectrumCentre (int x) const;
    void addToWaveform (const float* mono, juce::int64 start, int count);
    void addToSpectrogram (const float* mono, int count);
    void drawSpectrumColumn (int x);
    void drawWaveform (juce::Graphics& g) const;
    void drawGrid (juce::Graphics& g) const;

    const double sampleRate;
    const juce::int64 total;
    juce::Image image;
    juce::Rectangle<int> wave, spectrum;

    std::vector<Column> columns;
    int firstOpenColumn = 0;

    MagnitudeSpectrum fft;
    std::vector<float> window;
    juce::ColourGradient heat;
    std::vector<std::pair<int, int>> rowBins; // per pixel row, from the top
    std::vector<float> history;               // the last FFT-size mono samples, circular
    std::vector<float> frame;
    std::vector<float> magnitudes;
    std::vector<float> mono;
    juce::int64 received = 0;
    int nextSpectrumColumn = 0;
};
} // namespace render
