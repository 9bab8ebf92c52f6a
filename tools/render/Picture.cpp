#include "tools/render/Output.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace render
{
namespace
{
constexpr int width = 1200, height = 600, margin = 12;
constexpr int waveHeight = 190;
constexpr int fftOrder = 12;
constexpr int fftSize = 1 << fftOrder;
constexpr double lowestHz = 30.0, highestHz = 20000.0;
constexpr float floorDb = -110.0f;

const juce::Colour background (0xff111318), panel (0xff181b21), grid (0x30ffffff);
const juce::Colour peakColour (0xff3f8f8a), rmsColour (0xff7fe0d5);

std::vector<float> mixToMono (const juce::AudioBuffer<float>& audio)
{
    std::vector<float> mono (static_cast<size_t> (audio.getNumSamples()), 0.0f);
    const float scale = 1.0f / static_cast<float> (juce::jmax (1, audio.getNumChannels()));
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const auto* samples = audio.getReadPointer (channel);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] += samples[i] * scale;
    }
    return mono;
}

void drawWaveform (juce::Graphics& g, const std::vector<float>& mono, juce::Rectangle<int> area)
{
    const float middle = static_cast<float> (area.getCentreY());
    const float halfHeight = static_cast<float> (area.getHeight()) * 0.5f;
    const auto total = mono.size();
    for (int x = 0; x < area.getWidth(); ++x)
    {
        const auto from = total * static_cast<size_t> (x) / static_cast<size_t> (area.getWidth());
        const auto to = juce::jmax (from + 1, total * static_cast<size_t> (x + 1) / static_cast<size_t> (area.getWidth()));
        float low = 0.0f, high = 0.0f;
        double squares = 0.0;
        for (auto i = from; i < juce::jmin (to, total); ++i)
        {
            low = juce::jmin (low, mono[i]);
            high = juce::jmax (high, mono[i]);
            squares += static_cast<double> (mono[i]) * static_cast<double> (mono[i]);
        }
        const auto rms = static_cast<float> (std::sqrt (squares / static_cast<double> (to - from)));
        const auto column = static_cast<float> (area.getX() + x);
        g.setColour (peakColour);
        g.drawVerticalLine (static_cast<int> (column), middle - juce::jmin (1.0f, high) * halfHeight,
                            middle - juce::jmax (-1.0f, low) * halfHeight + 1.0f);
        g.setColour (rmsColour);
        g.drawVerticalLine (static_cast<int> (column), middle - juce::jmin (1.0f, rms) * halfHeight,
                            middle + juce::jmin (1.0f, rms) * halfHeight + 1.0f);
    }
    g.setColour (grid);
    g.drawHorizontalLine (static_cast<int> (middle), static_cast<float> (area.getX()), static_cast<float> (area.getRight()));
}

void drawSpectrogram (juce::Image& image, const std::vector<float>& mono, double sampleRate, juce::Rectangle<int> area)
{
    juce::ColourGradient heat (juce::Colour (0xff181b21), 0.0f, 0.0f, juce::Colours::white, 1.0f, 0.0f, false);
    heat.addColour (0.35, juce::Colour (0xff3b1f6b));
    heat.addColour (0.6, juce::Colour (0xffb8326a));
    heat.addColour (0.8, juce::Colour (0xfff08a3c));
    heat.addColour (0.93, juce::Colour (0xfffbe07a));

    juce::dsp::FFT fft (fftOrder);
    juce::dsp::WindowingFunction<float> window (static_cast<size_t> (fftSize), juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> frame (2 * static_cast<size_t> (fftSize));
    const double topHz = juce::jmin (highestHz, sampleRate * 0.5);
    const double binHz = sampleRate / fftSize;
    // A full-scale sine through a Hann window peaks at a quarter of the FFT size.
    const float fullScale = static_cast<float> (fftSize) * 0.25f;

    // The bin range each pixel row covers, from the top (highest) down, on a log scale.
    std::vector<std::pair<int, int>> rows (static_cast<size_t> (area.getHeight()));
    for (int y = 0; y < area.getHeight(); ++y)
    {
        auto hzAt = [&] (double row) { return lowestHz * std::pow (topHz / lowestHz, 1.0 - row / area.getHeight()); };
        const int top = static_cast<int> (std::lround (hzAt (y) / binHz));
        const int bottom = static_cast<int> (std::lround (hzAt (y + 1) / binHz));
        rows[static_cast<size_t> (y)] = { juce::jlimit (1, fftSize / 2 - 1, bottom), juce::jlimit (1, fftSize / 2 - 1, top) };
    }

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    const auto total = static_cast<juce::int64> (mono.size());
    for (int x = 0; x < area.getWidth(); ++x)
    {
        const auto centre = total * x / area.getWidth();
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < fftSize; ++i)
        {
            const auto at = centre - fftSize / 2 + i;
            if (at >= 0 && at < total)
                frame[static_cast<size_t> (i)] = mono[static_cast<size_t> (at)];
        }
        window.multiplyWithWindowingTable (frame.data(), static_cast<size_t> (fftSize));
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            const auto [from, to] = rows[static_cast<size_t> (y)];
            float magnitude = 0.0f;
            for (int bin = from; bin <= to; ++bin)
                magnitude = juce::jmax (magnitude, frame[static_cast<size_t> (bin)]);
            const float db = juce::Decibels::gainToDecibels (magnitude / fullScale, floorDb);
            const auto colour = heat.getColourAtPosition (static_cast<double> (juce::jmap (db, floorDb, 0.0f, 0.0f, 1.0f)));
            pixels.setPixelColour (area.getX() + x, area.getY() + y, colour);
        }
    }
}

void drawSpectrogramGrid (juce::Graphics& g, double sampleRate, double seconds, juce::Rectangle<int> spectrum,
                          juce::Rectangle<int> wave)
{
    g.setColour (grid);
    const double topHz = juce::jmin (highestHz, sampleRate * 0.5);
    for (double hz : { 100.0, 1000.0, 10000.0 })
    {
        const auto fraction = std::log (hz / lowestHz) / std::log (topHz / lowestHz);
        g.drawHorizontalLine (spectrum.getBottom() - static_cast<int> (fraction * spectrum.getHeight()),
                              static_cast<float> (spectrum.getX()), static_cast<float> (spectrum.getRight()));
    }
    // One tick per second, so lengths can be read off the picture.
    for (int second = 1; second < seconds; ++second)
    {
        const auto x = spectrum.getX() + static_cast<int> (second / seconds * spectrum.getWidth());
        g.drawVerticalLine (x, static_cast<float> (wave.getBottom() - 6), static_cast<float> (wave.getBottom()));
        g.drawVerticalLine (x, static_cast<float> (spectrum.getBottom() - 6), static_cast<float> (spectrum.getBottom()));
    }
}
} // namespace

juce::String writePicture (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& file)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    const auto bounds = image.getBounds().reduced (margin);
    const auto wave = bounds.withHeight (waveHeight);
    const auto spectrum = bounds.withTop (wave.getBottom() + margin);
    const auto mono = mixToMono (audio);
    const double seconds = audio.getNumSamples() / sampleRate;

    drawSpectrogram (image, mono, sampleRate, spectrum);
    {
        juce::Graphics g (image);
        g.setColour (background);
        g.fillRectList ([&] {
            juce::RectangleList<int> outside (image.getBounds());
            outside.subtract (spectrum);
            return outside;
        }());
        g.setColour (panel);
        g.fillRect (wave);
        drawWaveform (g, mono, wave);
        drawSpectrogramGrid (g, sampleRate, seconds, spectrum, wave);
    }

    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
        return "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
    stream.setPosition (0);
    stream.truncate();
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, stream))
        return "cannot encode the picture " + file.getFullPathName();
    stream.flush();
    if (stream.getStatus().failed())
        return "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
    return {};
}
} // namespace render
