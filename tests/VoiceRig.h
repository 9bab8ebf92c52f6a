#pragma once

#include "plugin/VectorVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace testing_support
{
// One VectorVoice, with a pool of its own, in a synthesiser of its own, with
// parameter values the test sets directly.
struct VoiceRig
{
    explicit VoiceRig (double rateToUse = 48000.0, bool prepareVoice = true) : sampleRate (rateToUse)
    {
        synth.addSound (new VectorSound());
        voice = new VectorVoice (params, pool, 0);
        synth.addVoice (voice);
        if (prepareVoice)
        {
            synth.setCurrentPlaybackSampleRate (sampleRate);
            voice->prepare (sampleRate);
        }
    }

    // A fixed point with no orbit and a steady envelope at full level.
    void holdPoint (float px, float py)
    {
        x = px;
        y = py;
        orbit = 0.0f;
        attack = 0.001f;
        decay = 0.001f;
        sustain = 1.0f;
    }

    void noteOn (int note, float velocity = 1.0f) { synth.noteOn (1, note, velocity); }
    void noteOff (int note, bool tailOff = true) { synth.noteOff (1, note, 0.0f, tailOff); }
    void wheel (int value) { synth.handlePitchWheel (1, value); }

    // Renders in host-sized blocks into one channel.
    std::vector<float> render (int numSamples, int blockSize = 512)
    {
        std::vector<float> out;
        out.reserve (static_cast<size_t> (numSamples));
        juce::AudioBuffer<float> buffer (1, blockSize);
        juce::MidiBuffer midi;
        for (int done = 0; done < numSamples; done += blockSize)
        {
            const int n = std::min (blockSize, numSamples - done);
            buffer.clear();
            synth.renderNextBlock (buffer, midi, 0, n);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        }
        return out;
    }

    int seconds (double s) const { return static_cast<int> (s * sampleRate); }

    double sampleRate;
    std::atomic<float> x { 0.5f }, y { 0.5f }, orbit { 0.4f }, rate { 0.4f }, cutoff { 8000.0f }, attack { 0.05f }, decay { 0.5f },
        sustain { 0.8f }, release { 0.5f };
    VoiceParams params { &x, &y, &orbit, &rate, &cutoff, &attack, &decay, &sustain, &release };
    qir::syn::VoicePool pool { 1 }; // outlives the synthesiser's voice
    juce::Synthesiser synth;
    VectorVoice* voice = nullptr; // owned by synth
};

// Amplitude of the component at a frequency, by a single DFT bin in double.
inline double toneAmplitude (const float* samples, int count, double frequency, double sampleRate)
{
    std::complex<double> sum;
    const double step = -2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    for (int n = 0; n < count; ++n)
        sum += static_cast<double> (samples[n]) * std::polar (1.0, step * n);
    return 2.0 * std::abs (sum) / count;
}

// Frequency from the rising zero crossings, interpolated between samples.
inline double risingCrossingFrequency (const std::vector<float>& s, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f)
        {
            const double t = static_cast<double> (i - 1) + static_cast<double> (s[i - 1] / (s[i - 1] - s[i]));
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    return count > 1 ? (count - 1) * sampleRate / (last - first) : 0.0;
}
} // namespace testing_support
