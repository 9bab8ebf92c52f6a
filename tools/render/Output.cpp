/*
 * Writes rendered audio to a WAV file block by block and reads a WAV back to measure it.
 * WavFileWriter opens and empties its file in the constructor and keeps the first failure in
 * `problem`; write() streams blocks until one fails, then drops the writer so later writes return
 * false at once; finish() destroys the writer, which completes the header, and returns the
 * recorded error. measureWav works on its own, reading in fixed chunks so its memory stays
 * bounded.
 */
#include "tools/render/Output.h"

#include "lib/JuceCompat.h"

#include <cmath>
#include <limits>

namespace render
{
// A gain of 1 gives 0 dB and 0.5 about -6.02 dB; zero or negative gains give minus infinity
// instead of a log error.
double toDecibels (double gain) { return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity(); }

WavFileWriter::WavFileWriter (const juce::File& target, double sampleRate, int numChannels, int bitDepth) : file (target)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
    {
        problem = "cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return;
    }
    // A FileOutputStream on an existing file starts at its end, so without rewinding and
    // truncating, an older and longer file would keep its trailing bytes.
    stream->setPosition (0);
    stream->truncate();

    // A null writer means the format turned down this rate, channel count or bit depth; write()
    // then returns false without writing.
    writer = qir::compat::createWavWriter (std::move (stream), sampleRate, numChannels, bitDepth);
    if (writer == nullptr)
        problem = "the WAV format refused " + juce::String (bitDepth) + "-bit audio at " + juce::String (sampleRate) + " Hz";
}

bool WavFileWriter::write (const juce::AudioBuffer<float>& block, int numChannels, int numSamples)
{
    if (writer == nullptr)
        return false;
    if (! writer->writeFromFloatArrays (block.getArrayOfReadPointers(), numChannels, numSamples))
    {
        problem = "cannot write " + file.getFullPathName() + " (disk full?)";
        // Dropping the writer keeps this error text and makes every later write return false
        // immediately.
        writer.reset();
        return false;
    }
    return true;
}

juce::String WavFileWriter::finish()
{
    writer.reset(); // completes the header
    return problem;
}

std::optional<Levels> measureWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    auto input = file.createInputStream();
    if (input == nullptr)
        return std::nullopt;
    // The reader takes ownership of the stream, hence release().
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (input.release(), true));
    if (reader == nullptr)
        return std::nullopt;

    Levels levels;
    levels.frames = reader->lengthInSamples;
    levels.channels = static_cast<int> (reader->numChannels);
    levels.sampleRate = reader->sampleRate;

    constexpr int chunk = 65536;
    juce::AudioBuffer<float> buffer (levels.channels, chunk);
    double sumOfSquares = 0.0;
    // Reads at most 65536 frames at a time: 100000 frames are read as 65536, then 34464.
    for (juce::int64 position = 0; position < levels.frames; position += chunk)
    {
        const auto count = static_cast<int> (juce::jmin<juce::int64> (chunk, levels.frames - position));
        if (! reader->read (&buffer, 0, count, position, true, true))
            return std::nullopt;
        for (int channel = 0; channel < levels.channels; ++channel)
        {
            // getMagnitude is the largest absolute sample in the range, so the peak is the loudest
            // sample of any channel.
            levels.peak = juce::jmax (levels.peak, buffer.getMagnitude (channel, 0, count));
            const auto* samples = buffer.getReadPointer (channel);
            for (int i = 0; i < count; ++i)
                sumOfSquares += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
        }
    }
    // One RMS over every sample of every channel together; an empty file gives 0 instead of
    // dividing by zero.
    const auto values = static_cast<double> (levels.frames) * levels.channels;
    levels.rms = values > 0.0 ? std::sqrt (sumOfSquares / values) : 0.0;
    return levels;
}
} // namespace render
