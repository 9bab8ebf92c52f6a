// rorora-render's picture, built as the audio streams past.

#include "tools/render/Picture.h"

#include <gtest/gtest.h>

#include <cmath>

#ifdef RORORA_RENDER_TOOL

namespace
{
constexpr double rate = 48000.0;

struct Scratch
{
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }
    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }
    juce::File folder = juce::File::createTempFile ("rorora-picture-test");
};

// Two different channels of noise over a rising tone: busy in time and in frequency.
juce::AudioBuffer<float> busySignal (int frames)
{
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random random (23);
    double phase = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        phase += 2.0 * juce::MathConstants<double>::pi * (100.0 + 4000.0 * i / juce::jmax (1, frames)) / rate;
        const auto tone = 0.5f * static_cast<float> (std::sin (phase));
        audio.setSample (0, i, tone + 0.2f * (random.nextFloat() - 0.5f));
        audio.setSample (1, i, -tone + 0.1f * (random.nextFloat() - 0.5f));
    }
    return audio;
}

// The audio handed over in blocks of the given sizes (repeated), then written out.
juce::File picture (const juce::AudioBuffer<float>& audio, const std::vector<int>& blockSizes, const juce::File& file)
{
    render::PictureBuilder builder (rate, audio.getNumSamples());
    juce::AudioBuffer<float> block;
    for (int position = 0, next = 0; position < audio.getNumSamples(); ++next)
    {
        const auto size = juce::jmin (blockSizes[static_cast<size_t> (next) % blockSizes.size()], audio.getNumSamples() - position);
        // Three channels, as when the plug-in has an input: only the first two are output.
        block.setSize (3, size);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, audio, channel, position, size);
        for (int i = 0; i < size; ++i)
            block.setSample (2, i, 1.0f);
        builder.add (block, 2, size);
        position += size;
    }
    EXPECT_EQ (builder.writePng (file), juce::String());
    return file;
}
} // namespace

// Block edges must not show: however the audio arrives, the picture is the same,
// at lengths shorter than the picture is wide, shorter than one FFT frame, and longer.
TEST (RenderPicture, SameWhateverBlocksTheAudioArrivesIn)
{
    Scratch scratch;
    for (const int frames : { 0, 1, 700, 3000, 144017 })
    {
        SCOPED_TRACE (frames);
        const auto audio = busySignal (frames);
        const auto whole = picture (audio, { juce::jmax (1, frames) }, scratch / "whole.png");
        ASSERT_TRUE (whole.existsAsFile());
        for (const auto& sizes : std::vector<std::vector<int>> { { 1 }, { 512 }, { 4095, 1, 2048, 17, 8192, 333 } })
        {
            const auto pieces = picture (audio, sizes, scratch / "pieces.png");
            EXPECT_TRUE (pieces.hasIdenticalContentTo (whole)) << "first block size " << sizes.front();
        }
    }
}

// A tone between 2 s and 4 s of a 6 s render shows there and only there: in
// exactly the waveform's columns that hold it, and in the spectrogram at its
// frequency, centred on it in time.
TEST (RenderPicture, ShowsSoundWhereItIsInTimeAndFrequency)
{
    const int frames = static_cast<int> (6.0 * rate);
    juce::AudioBuffer<float> audio (2, frames);
    audio.clear();
    for (int i = static_cast<int> (2.0 * rate); i < static_cast<int> (4.0 * rate); ++i)
        for (int channel = 0; channel < 2; ++channel)
            audio.setSample (channel, i, 0.5f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate)));

    Scratch scratch;
    const auto image = juce::ImageFileFormat::loadFrom (picture (audio, { 480 }, scratch / "tone.png"));
    ASSERT_EQ (image.getWidth(), 1200);
    ASSERT_EQ (image.getHeight(), 600);

    // The layout: 1176 columns from x 12, each 6 s / 1176 long; the waveform's
    // middle at y 107, 95 pixels to full scale; the spectrogram's rows from 214
    // to 588, 30 Hz to 20 kHz on a log scale.
    const int waveY = 107 - 40; // inside a half-scale peak, outside its RMS
    const int toneY = 588 - static_cast<int> (std::log (1000.0 / 30.0) / std::log (20000.0 / 30.0) * 374.0) - 3;
    const auto peakColour = juce::Colour (0xff3f8f8a);

    std::vector<int> loud, bright, brightAbove;
    for (int x = 12; x < 12 + 1176; ++x)
    {
        if (image.getPixelAt (x, waveY) == peakColour)
            loud.push_back (x - 12);
        if (image.getPixelAt (x, toneY).getBrightness() > 0.5f)
            bright.push_back (x - 12);
        if (image.getPixelAt (x, toneY - 60).getBrightness() > 0.5f)
            brightAbove.push_back (x - 12);
    }
    // Samples 96000 to 191999, in columns of 244.9 samples.
    ASSERT_FALSE (loud.empty());
    EXPECT_EQ (loud.front(), 392);
    EXPECT_EQ (loud.back(), 783);
    EXPECT_EQ (loud.size(), 392u);

    ASSERT_FALSE (bright.empty());
    EXPECT_NEAR ((bright.front() + bright.back()) / 2.0, 588.0, 1.0) << bright.front() << " to " << bright.back();
    EXPECT_NEAR (bright.front(), 392, 12);
    EXPECT_EQ (bright.size(), static_cast<size_t> (bright.back() - bright.front() + 1)) << "one unbroken span";
    EXPECT_TRUE (brightAbove.empty()) << "over an octave above the tone, column " << brightAbove.front();
}

#endif
