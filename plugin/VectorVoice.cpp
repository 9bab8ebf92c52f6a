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

    float* left = outputBuffer.getWritePointer (0);
    float* right = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        orbitPhase += orbitStep;
        if (orbitPhase >= 1.0)
            orbitPhase -= 1.0;

        const double theta = orbitPhase * orbitTwoPi;
        const float sinTheta = static_cast<float> (std::sin (theta));
        const float cosTheta = static_cast<float> (std::cos (theta));
        const float px = juce::jlimit (0.0f, 1.0f, x + sinTheta * radius);
        const float py = juce::jlimit (0.0f, 1.0f, y + cosTheta * radius);

        const float w0 = std::sqrt ((1.0f - px) * (1.0f - py));
        const float w1 = std::sqrt (px * (1.0f - py));
        const float w2 = std::sqrt ((1.0f - px) * py);
        const float w3 = std::sqrt (px * py);

        const float saw = oscs[0].next();
        const float pulse = oscs[1].next();
        const float triangle = oscs[2].next();
        const float sub = oscs[3].next();
        const float mix = saw * w0 + pulse * w1 + triangle * w2 + sub * w3;

        const float low = filter.process (mix);
        const float env = adsr.getNextSample();
        const float out = low * env * velocityGain * outputScale;

        left[startSample + i] += out;
        if (right != nullptr)
            right[startSample + i] += out;
    }

    if (! adsr.isActive())
    {
        clearCurrentNote();
        filter.reset();
    }
}
