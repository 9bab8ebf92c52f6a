#include "plugin/VectorVoice.h"

#include <cmath>

namespace
{
constexpr double orbitTwoPi = 6.28318530718;
constexpr float outputScale = 0.8f;

float load (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

// Equal-power weights of the four corners at a point, clamped into the square.
inline void cornerWeights (float px, float py, float& w0, float& w1, float& w2, float& w3) noexcept
{
    px = juce::jlimit (0.0f, 1.0f, px);
    py = juce::jlimit (0.0f, 1.0f, py);
    w0 = std::sqrt ((1.0f - px) * (1.0f - py));
    w1 = std::sqrt (px * (1.0f - py));
    w2 = std::sqrt ((1.0f - px) * py);
    w3 = std::sqrt (px * py);
}

double semitonesFromWheel (int wheel) noexcept
{
    return (wheel - 8192) / 8192.0 * 2.0;
}
} // namespace

void SvfLowpass::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void SvfLowpass::setCutoff (float hertz) noexcept
{
    const float ceiling = static_cast<float> (0.49 * sampleRate);
    const float effective = hertz < 20.0f ? 20.0f : std::min (hertz, ceiling);
    g = static_cast<float> (std::tan (static_cast<double> (effective) * juce::MathConstants<double>::pi / sampleRate));
    k = 1.3513514f;
    a1 = 1.0f / ((k + g) * g + 1.0f);
    a2 = a1 * g;
    a3 = a2 * g;
}

void SvfLowpass::reset() noexcept
{
    ic1eq = 0.0f;
    ic2eq = 0.0f;
}

VectorVoice::VectorVoice (VoiceParams& voiceParams) : params (&voiceParams) {}

void VectorVoice::prepare (double sampleRate)
{
    setCurrentPlaybackSampleRate (sampleRate);
    for (auto& osc : oscs)
        osc.setSampleRate (sampleRate);
    filter.prepare (sampleRate);
    adsr.setSampleRate (sampleRate);
}

bool VectorVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<VectorSound*> (sound) != nullptr;
}

void VectorVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    velocityGain = velocity * 0.75f + 0.25f;
    bendSemitones = semitonesFromWheel (currentPitchWheelPosition);
    noteFrequency = 440.0 * std::exp2 ((midiNoteNumber - 69) / 12.0);

    // Seeded by the note, so a note always starts from the same phases.
    juce::Random random (midiNoteNumber * 2477);
    for (auto& osc : oscs)
        osc.reset (random.nextDouble());

    using Shape = qir::syn::PolyBlepOsc::Shape;
    oscs[0].shape = Shape::saw;
    oscs[1].shape = Shape::pulse;
    oscs[2].shape = Shape::triangle;
    oscs[3].shape = Shape::sine;

    orbitPhase = 0.0;

    adsr.setParameters ({ load (params->attack), load (params->decay), load (params->sustain), load (params->release) });
    adsr.noteOn();
}

void VectorVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        adsr.noteOff();
        return;
    }

    adsr.reset();
    clearCurrentNote();
}

void VectorVoice::pitchWheelMoved (int newPitchWheelValue)
{
    bendSemitones = semitonesFromWheel (newPitchWheelValue);
}

void VectorVoice::controllerMoved (int, int) {}

void VectorVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (! adsr.isActive())
        return;

    adsr.setParameters ({ load (params->attack), load (params->decay), load (params->sustain), load (params->release) });

    const float x = load (params->x);
    const float y = load (params->y);
    const float orbit = load (params->orbit);
    const float rate = load (params->rate);

    const double frequency = noteFrequency * std::exp2 (bendSemitones / 12.0);
    oscs[0].setFrequency (frequency);
    oscs[1].setFrequency (frequency);
    oscs[2].setFrequency (frequency);
    oscs[3].setFrequency (frequency * 0.5);

    filter.setCutoff (load (params->cutoff));

    // Before the host's first prepare the synthesiser hands its voices a rate
    // of zero; the voice's own parts run at their default rate until then.
    const double voiceRate = getSampleRate() > 0.0 ? getSampleRate() : filter.sampleRate;
    const double orbitStep = static_cast<double> (rate) / voiceRate;
    const float radius = orbit * 0.5f;

    float* left = outputBuffer.getWritePointer (0, startSample);
    float* right = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1, startSample) : nullptr;

    if (exactMaths)
        renderSamples<true> (left, right, numSamples, x, y, radius, orbitStep);
    else
        renderSamples<false> (left, right, numSamples, x, y, radius, orbitStep);

    if (! adsr.isActive())
    {
        clearCurrentNote();
        filter.reset();
    }
}

template <bool exact>
void VectorVoice::renderSamples (float* left, float* right, int numSamples, float x, float y, float radius, double orbitStep)
{
    // The state lives in locals for the block so that writes to the output
    // cannot force it back to memory at every sample.
    auto saw = oscs[0];
    auto pulse = oscs[1];
    auto triangle = oscs[2];
    auto sub = oscs[3];
    auto svf = filter;
    auto envelope = adsr;
    const float gain = velocityGain;
    double phase = orbitPhase;

    constexpr int chunkSize = 64;
    float w0[chunkSize], w1[chunkSize], w2[chunkSize], w3[chunkSize], subs[chunkSize], mix[chunkSize];
    const double stepSin = exact ? 0.0 : std::sin (orbitStep * orbitTwoPi);
    const double stepCos = exact ? 1.0 : std::cos (orbitStep * orbitTwoPi);

    // Without an orbit the point, and so every weight, holds for the whole block.
    const bool orbiting = radius != 0.0f;
    if (! orbiting)
        for (int i = 0; i < chunkSize; ++i)
            cornerWeights (x, y, w0[i], w1[i], w2[i], w3[i]);

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);

        if (orbiting && exact)
        {
            for (int i = 0; i < n; ++i)
            {
                phase += orbitStep;
                if (phase >= 1.0)
                    phase -= 1.0;

                const double theta = phase * orbitTwoPi;
                const float sinTheta = static_cast<float> (std::sin (theta));
                const float cosTheta = static_cast<float> (std::cos (theta));
                cornerWeights (x + sinTheta * radius, y + cosTheta * radius, w0[i], w1[i], w2[i], w3[i]);
            }
        }
        else if (orbiting)
        {
            // Seeded exactly at the chunk's first sample, then turned by one step per sample.
            double s = 0.0, c = 1.0;
            for (int i = 0; i < n; ++i)
            {
                phase += orbitStep;
                if (phase >= 1.0)
                    phase -= 1.0;

                if (i == 0)
                {
                    s = std::sin (phase * orbitTwoPi);
                    c = std::cos (phase * orbitTwoPi);
                }
                else
                {
                    const double turned = s * stepCos + c * stepSin;
                    c = c * stepCos - s * stepSin;
                    s = turned;
                }
                cornerWeights (x + static_cast<float> (s) * radius, y + static_cast<float> (c) * radius, w0[i], w1[i], w2[i], w3[i]);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                phase += orbitStep;
                if (phase >= 1.0)
                    phase -= 1.0;
            }
        }

        if constexpr (exact)
        {
            for (int i = 0; i < n; ++i)
                subs[i] = sub.nextSine();
        }
        else
        {
            sub.nextSines (subs, n);
        }

        for (int i = 0; i < n; ++i)
            mix[i] = saw.nextSaw() * w0[i] + pulse.nextPulse() * w1[i] + triangle.nextTriangle() * w2[i] + subs[i] * w3[i];

        for (int i = 0; i < n; ++i)
        {
            const float low = svf.process (mix[i]);
            const float env = envelope.getNextSample();
            mix[i] = low * env * gain * outputScale;
        }

        juce::FloatVectorOperations::add (left + start, mix, n);
        if (right != nullptr)
            juce::FloatVectorOperations::add (right + start, mix, n);
    }

    oscs[0] = saw;
    oscs[1] = pulse;
    oscs[2] = triangle;
    oscs[3] = sub;
    filter = svf;
    adsr = envelope;
    orbitPhase = phase;
}

juce::SynthesiserVoice* VectorSynth::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                                       int midiNoteNumber) const
{
    constexpr int capacity = 32;
    if (voices.size() > capacity)
        return juce::Synthesiser::findVoiceToSteal (soundToPlay, midiChannel, midiNoteNumber);

    // Candidates oldest first; the lowest and the highest held notes are protected.
    juce::SynthesiserVoice* usable[capacity];
    int numUsable = 0;
    juce::SynthesiserVoice* low = nullptr;
    juce::SynthesiserVoice* top = nullptr;

    for (auto* voice : voices)
    {
        if (! voice->canPlaySound (soundToPlay))
            continue;

        int i = numUsable++;
        for (; i > 0 && voice->wasStartedBefore (*usable[i - 1]); --i)
            usable[i] = usable[i - 1];
        usable[i] = voice;

        if (! voice->isPlayingButReleased())
        {
            const int note = voice->getCurrentlyPlayingNote();
            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice;
            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice;
        }
    }

    if (top == low)
        top = nullptr;

    for (int i = 0; i < numUsable; ++i)
        if (usable[i]->getCurrentlyPlayingNote() == midiNoteNumber)
            return usable[i];
    for (int i = 0; i < numUsable; ++i)
        if (usable[i] != low && usable[i] != top && usable[i]->isPlayingButReleased())
            return usable[i];
    for (int i = 0; i < numUsable; ++i)
        if (usable[i] != low && usable[i] != top && ! usable[i]->isKeyDown())
            return usable[i];
    for (int i = 0; i < numUsable; ++i)
        if (usable[i] != low && usable[i] != top)
            return usable[i];

    return top != nullptr ? top : low;
}
