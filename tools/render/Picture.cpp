/*
 * Draws a render's picture, a waveform strip above a log-frequency spectrogram, from mono audio
 * fed in as it streams. add() averages each block's channels, passes it to the spectrogram first,
 * which advances `received`, then to the waveform with the block's start taken before that
 * advance. Waveform columns gather min, max and sum of squares and are only drawn at the end;
 * spectrum columns are painted straight into the image as soon as their FFT frame has arrived.
 * writePng draws the remaining spectrum columns, paints everything except the spectrum area, then
 * encodes the PNG.
 */
#include "tools/render/Picture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace render
{
namespace
{
// The margin sits around the image and between the two strips: bounds are 1176 by 576, the
// waveform takes the top 190 rows and the spectrum the remaining 374.
constexpr int width = 1200, height = 600, margin = 12;
constexpr int waveHeight = 190;
constexpr int fftOrder = 12;
// 4096 samples; it must be a power of two, since history is indexed with `& (fftSize - 1)`.
constexpr int fftSize = 1 << fftOrder;
constexpr double lowestHz = 30.0, highestHz = 20000.0;
// The quietest level shown; anything below takes the gradient's first colour.
constexpr float floorDb = -110.0f;

const juce::Colour background (0xff111318), panel (0xff181b21), grid (0x30ffffff);
const juce::Colour peakColour (0xff3f8f8a), rmsColour (0xff7fe0d5);

// The first colour matches the panel colour, so silence blends into the background; 0 dB reaches
// white.
juce::ColourGradient heatGradient()
{
    juce::ColourGradient heat (juce::Colour (0xff181b21), 0.0f, 0.0f, juce::Colours::white, 1.0f, 0.0f, false);
    heat.addColour (0.35, juce::Colour (0xff3b1f6b));
    heat.addColour (0.6, juce::Colour (0xffb8326a));
    heat.addColour (0.8, juce::Colour (0xfff08a3c));
    heat.addColour (0.93, juce::Colour (0xfffbe07a));
    return heat;
}
} // namespace

PictureBuilder::PictureBuilder (double rate, juce::int64 totalFrames)
    : sampleRate (rate), total (totalFrames), image (juce::Image::RGB, width, height, true), fft (fftOrder), heat (heatGradient()),
      history (static_cast<size_t> (fftSize), 0.0f), frame (static_cast<size_t> (fftSize)),
      magnitudes (static_cast<size_t> (fftSize / 2 + 1))
{
    // Hann, its ends at zero.
    for (int i = 0; i < fftSize; ++i)
        window.push_back (static_cast<float> (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (fftSize - 1))));

    // The waveform and spectrum share the same x and width, so a time position lands in the same
    // column in both.
    const auto bounds = image.getBounds().reduced (margin);
    wave = bounds.withHeight (waveHeight);
    spectrum = bounds.withTop (wave.getBottom() + margin);
    columns.resize (static_cast<size_t> (wave.getWidth()));

    // The bin range each pixel row covers, from the top (highest) down, on a log scale.
    const double topHz = juce::jmin (highestHz, sampleRate * 0.5);
    // The width of one FFT bin in Hz: 11.71875 at 48 kHz.
    const double binHz = sampleRate / fftSize;
    rowBins.resize (static_cast<size_t> (spectrum.getHeight()));
    for (int y = 0; y < spectrum.getHeight(); ++y)
    {
        // Row 0 sits at topHz and the bottom edge at lowestHz, so row y covers hzAt (y + 1) up to
        // hzAt (y); at the low end several rows round to the same bin and repeat it.
        auto hzAt = [&] (double row) { return lowestHz * std::pow (topHz / lowestHz, 1.0 - row / spectrum.getHeight()); };
        const int top = static_cast<int> (std::lround (hzAt (y) / binHz));
        const int bottom = static_cast<int> (std::lround (hzAt (y + 1) / binHz));
        // Stored as (lower bin, higher bin), both kept between 1 and fftSize / 2 - 1, so the DC
        // and Nyquist bins are never shown.
        rowBins[static_cast<size_t> (y)] = { juce::jlimit (1, fftSize / 2 - 1, bottom), juce::jlimit (1, fftSize / 2 - 1, top) };
    }
}

// Waveform column x spans [start, end) of the render; with fewer frames than
// columns, neighbouring columns share frames.
juce::int64 PictureBuilder::waveformStart (int x) const { return total * x / wave.getWidth(); }

// At least one frame wide, so drawWaveform never divides by a zero span, even when the render is
// shorter than the strip or empty.
juce::int64 PictureBuilder::waveformEnd (int x) const { return juce::jmax (waveformStart (x) + 1, total * (x + 1) / wave.getWidth()); }

// Spectrum column x is the FFT frame centred here.
juce::int64 PictureBuilder::spectrumCentre (int x) const { return total * x / spectrum.getWidth(); }

void PictureBuilder::add (const juce::AudioBuffer<float>& block, int numChannels, int numSamples)
{
    // Averages the channels; with no channels the scale guard stays at 1 and the block counts as
    // silence.
    mono.assign (static_cast<size_t> (numSamples), 0.0f);
    const float scale = 1.0f / static_cast<float> (juce::jmax (1, numChannels));
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = block.getReadPointer (channel);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] += samples[i] * scale;
    }
    // Must be read before addToSpectrogram, which moves `received` past this block.
    const auto start = received;
    addToSpectrogram (mono.data(), numSamples);
    addToWaveform (mono.data(), start, numSamples);
}

void PictureBuilder::addToWaveform (const float* samples, juce::int64 start, int count)
{
    const auto end = start + count;
    // Starts at the first column not yet complete and stops at the first one starting beyond this
    // block, so each block touches only the columns it overlaps.
    for (int x = firstOpenColumn; x < wave.getWidth(); ++x)
    {
        const auto from = waveformStart (x);
        if (from >= end)
            break;
        auto& column = columns[static_cast<size_t> (x)];
        // Frames past `total` are ignored, so audio longer than announced does not spill into the
        // last column.
        const auto to = juce::jmin (waveformEnd (x), total, end);
        for (auto i = juce::jmax (from, start); i < to; ++i)
        {
            const auto sample = samples[i - start];
            column.low = juce::jmin (column.low, sample);
            column.high = juce::jmax (column.high, sample);
            // low and high start at 0, so each column's bar always reaches the centre line.
            column.squares += static_cast<double> (sample) * static_cast<double> (sample);
        }
    }
    // A column is complete once its end, capped at the render length, has arrived.
    while (firstOpenColumn < wave.getWidth() && juce::jmin (waveformEnd (firstOpenColumn), total) <= end)
        ++firstOpenColumn;
}

// Each spectrum column is drawn as soon as the second half of its frame has arrived.
void PictureBuilder::addToSpectrogram (const float* samples, int count)
{
    constexpr auto half = fftSize / 2;
    for (int i = 0; i < count;)
    {
        // The frame count at which the next column's frame has its second half; with every column
        // drawn it is unbounded and the whole remainder is taken at once.
        const auto due =
            nextSpectrumColumn < spectrum.getWidth() ? spectrumCentre (nextSpectrumColumn) + half : std::numeric_limits<juce::int64>::max();
        // Stops filling at that point so the column is drawn before later samples overwrite its
        // frame; e.g. column 0 is centred on frame 0, so it is drawn once 2048 samples are in.
        const auto take = static_cast<int> (std::min<juce::int64> (count - i, due - received));
        for (int k = 0; k < take; ++k)
            history[static_cast<size_t> ((received + k) & (fftSize - 1))] = samples[i + k];
        received += take;
        i += take;
        while (nextSpectrumColumn < spectrum.getWidth() && spectrumCentre (nextSpectrumColumn) + half <= received)
            drawSpectrumColumn (nextSpectrumColumn++);
    }
}

void PictureBuilder::drawSpectrumColumn (int x)
{
    // Negative for the first columns, whose frames start before the render.
    const auto first = spectrumCentre (x) - fftSize / 2;
    std::fill (frame.begin(), frame.end(), 0.0f);
    for (int i = 0; i < fftSize; ++i)
    {
        // Before the start and past the end is silence; the history holds the rest.
        const auto at = first + i;
        // Only samples inside the render, already received and not yet overwritten in the
        // 4096-sample ring are taken; the rest stay zero.
        if (at >= 0 && at < total && at < received && at >= received - fftSize)
            frame[static_cast<size_t> (i)] = history[static_cast<size_t> (at & (fftSize - 1))];
    }
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] *= window[i];
    fft.perform (frame.data(), magnitudes.data());

    // A full-scale sine through a Hann window peaks at a quarter of the FFT size.
    const float fullScale = static_cast<float> (fftSize) * 0.25f;
    // Writes straight into the image; writePng later paints around the spectrum rectangle without
    // covering these pixels.
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < spectrum.getHeight(); ++y)
    {
        const auto [from, to] = rowBins[static_cast<size_t> (y)];
        float magnitude = 0.0f;
        // Each row shows its loudest bin, so high rows that span many bins keep narrow peaks.
        for (int bin = from; bin <= to; ++bin)
            magnitude = juce::jmax (magnitude, magnitudes[static_cast<size_t> (bin)]);
        const float db = juce::Decibels::gainToDecibels (magnitude / fullScale, floorDb);
        // floorDb maps to 0 and 0 dB to 1 along the gradient.
        const auto colour = heat.getColourAtPosition (static_cast<double> (juce::jmap (db, floorDb, 0.0f, 0.0f, 1.0f)));
        pixels.setPixelColour (spectrum.getX() + x, spectrum.getY() + y, colour);
    }
}

void PictureBuilder::drawWaveform (juce::Graphics& g) const
{
    const float middle = static_cast<float> (wave.getCentreY());
    const float halfHeight = static_cast<float> (wave.getHeight()) * 0.5f;
    for (int x = 0; x < wave.getWidth(); ++x)
    {
        const auto& column = columns[static_cast<size_t> (x)];
        // The same span the column gathered its squares over, so the RMS is per frame.
        const auto span = static_cast<double> (waveformEnd (x) - waveformStart (x));
        const auto rms = static_cast<float> (std::sqrt (column.squares / span));
        const auto left = wave.getX() + x;
        g.setColour (peakColour);
        // Peaks are clipped at plus or minus 1, the strip's edges; the extra pixel keeps a
        // zero-height bar visible.
        g.drawVerticalLine (left, middle - juce::jmin (1.0f, column.high) * halfHeight,
                            middle - juce::jmax (-1.0f, column.low) * halfHeight + 1.0f);
        g.setColour (rmsColour);
        g.drawVerticalLine (left, middle - juce::jmin (1.0f, rms) * halfHeight, middle + juce::jmin (1.0f, rms) * halfHeight + 1.0f);
    }
    g.setColour (grid);
    g.drawHorizontalLine (static_cast<int> (middle), static_cast<float> (wave.getX()), static_cast<float> (wave.getRight()));
}

void PictureBuilder::drawGrid (juce::Graphics& g) const
{
    g.setColour (grid);
    const double topHz = juce::jmin (highestHz, sampleRate * 0.5);
    for (double hz : { 100.0, 1000.0, 10000.0 })
    {
        // The row fraction from the bottom on the same log axis as rowBins: at 48 kHz, 1000 Hz
        // sits at ln(33.3) / ln(666.7), about 0.539, roughly 201 pixels up.
        const auto fraction = std::log (hz / lowestHz) / std::log (topHz / lowestHz);
        g.drawHorizontalLine (spectrum.getBottom() - static_cast<int> (fraction * spectrum.getHeight()),
                              static_cast<float> (spectrum.getX()), static_cast<float> (spectrum.getRight()));
    }
    // One tick per second, so lengths can be read off the picture.
    const double seconds = static_cast<double> (total) / sampleRate;
    // Ticks only at whole seconds inside the render: 5.5 seconds gives ticks at 1 to 5.
    for (int second = 1; second < seconds; ++second)
    {
        const auto x = spectrum.getX() + static_cast<int> (second / seconds * spectrum.getWidth());
        g.drawVerticalLine (x, static_cast<float> (wave.getBottom() - 6), static_cast<float> (wave.getBottom()));
        g.drawVerticalLine (x, static_cast<float> (spectrum.getBottom() - 6), static_cast<float> (spectrum.getBottom()));
    }
}

juce::String PictureBuilder::writePng (const juce::File& file)
{
    // Columns whose frames never arrived in full are drawn now, with the missing samples as
    // silence.
    while (nextSpectrumColumn < spectrum.getWidth())
        drawSpectrumColumn (nextSpectrumColumn++);
    {
        juce::Graphics g (image);
        g.setColour (background);
        // Fills everything except the spectrum rectangle, keeping the spectrogram pixels drawn so
        // far.
        juce::RectangleList<int> outside (image.getBounds());
        outside.subtract (spectrum);
        g.fillRectList (outside);
        g.setColour (panel);
        g.fillRect (wave);
        drawWaveform (g);
        drawGrid (g);
    }

    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
        return "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
    // Rewind and truncate as for the WAV, so an older, larger file leaves no trailing bytes.
    stream.setPosition (0);
    stream.truncate();
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, stream))
        return "cannot encode the picture " + file.getFullPathName();
    // Flushing before checking the status catches write failures the encoder did not report.
    stream.flush();
    if (stream.getStatus().failed())
        return "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
    return {};
}
} // namespace render
