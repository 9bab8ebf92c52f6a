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
    // min and max rather than branches, so a loop of these vectorises.
    px = std::min (std::max (px, 0.0f), 1.0f);
    py = std::min (std::max (py, 0.0f), 1.0f);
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
    float* left = outputBuffer.getWritePointer (0, startSample);
    float* right = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1, startSample) : nullptr;

    if (! exactMaths)
    {
        VectorVoice* const self = this;
        renderTogether (&self, 1, left, right, numSamples);
        return;
    }

    if (beginBlock())
    {
        renderExact (left, right, numSamples);
        endBlock();
    }
}

bool VectorVoice::beginBlock() noexcept
{
    if (! adsr.isActive())
        return false;

    adsr.setParameters ({ load (params->attack), load (params->decay), load (params->sustain), load (params->release) });

    const double frequency = noteFrequency * std::exp2 (bendSemitones / 12.0);
    oscs[0].setFrequency (frequency);
    oscs[1].setFrequency (frequency);
    oscs[2].setFrequency (frequency);
    oscs[3].setFrequency (frequency * 0.5);

    filter.setCutoff (load (params->cutoff));

    // Before the host's first prepare the synthesiser hands its voices a rate
    // of zero; the voice's own parts run at their default rate until then.
    const double voiceRate = getSampleRate() > 0.0 ? getSampleRate() : filter.sampleRate;
    block.x = load (params->x);
    block.y = load (params->y);
    block.radius = load (params->orbit) * 0.5f;
    block.orbitStep = static_cast<double> (load (params->rate)) / voiceRate;
    if (! exactMaths)
    {
        block.stepSin = std::sin (block.orbitStep * orbitTwoPi);
        block.stepCos = std::cos (block.orbitStep * orbitTwoPi);
        const double subStep = qir::syn::PolyBlepOsc::twoPi * oscs[3].increment;
        block.subStepSin = std::sin (subStep);
        block.subStepCos = std::cos (subStep);
    }
    // Without an orbit the point, and so every weight, holds for the whole block.
    cornerWeights (block.x, block.y, block.weights[0], block.weights[1], block.weights[2], block.weights[3]);
    return true;
}

void VectorVoice::endBlock() noexcept
{
    if (! adsr.isActive())
    {
        clearCurrentNote();
        filter.reset();
    }
}

// The reference: the library's sine and cosine for every sample, one voice at a time.
void VectorVoice::renderExact (float* left, float* right, int numSamples)
{
    auto saw = oscs[0];
    auto pulse = oscs[1];
    auto triangle = oscs[2];
    auto sub = oscs[3];
    auto svf = filter;
    auto envelope = adsr;
    const float gain = velocityGain;
    const float radius = block.radius;
    double phase = orbitPhase;

    for (int i = 0; i < numSamples; ++i)
    {
        float w0 = block.weights[0], w1 = block.weights[1], w2 = block.weights[2], w3 = block.weights[3];
        phase += block.orbitStep;
        if (phase >= 1.0)
            phase -= 1.0;
        if (radius != 0.0f)
        {
            const double theta = phase * orbitTwoPi;
            const float sinTheta = static_cast<float> (std::sin (theta));
            const float cosTheta = static_cast<float> (std::cos (theta));
            cornerWeights (block.x + sinTheta * radius, block.y + cosTheta * radius, w0, w1, w2, w3);
        }

        const float blend = saw.nextSaw() * w0 + pulse.nextPulse() * w1 + triangle.nextTriangle() * w2 + sub.nextSine() * w3;
        const float low = svf.process (blend);
        const float env = envelope.getNextSample();
        const float out = low * env * gain * outputScale;
        left[i] += out;
        if (right != nullptr)
            right[i] += out;
    }

    oscs[0] = saw;
    oscs[1] = pulse;
    oscs[2] = triangle;
    oscs[3] = sub;
    filter = svf;
    adsr = envelope;
    orbitPhase = phase;
}

namespace
{
constexpr int chunkSize = 64;
constexpr int lanes = 8;

// Up to eight voices' filters, one per lane: the same operations in the same
// order as SvfLowpass::process, so every lane matches its voice to the bit.
struct LowpassLanes
{
    float a1[lanes] {}, a2[lanes] {}, a3[lanes] {}, ic1[lanes] {}, ic2[lanes] {};

    void process (const float (&in)[chunkSize][lanes], float (&out)[chunkSize][lanes], int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            for (int j = 0; j < lanes; ++j)
            {
                const float d = in[i][j] - ic2[j];
                const float band = a1[j] * ic1[j] + a2[j] * d;
                const float low = ic2[j] + a2[j] * ic1[j] + a3[j] * d;
                ic1[j] = 2.0f * band - ic1[j];
                ic2[j] = 2.0f * low - ic2[j];
                out[i][j] = low;
            }
        }
    }
};
} // namespace

void VectorVoice::renderSources (float* mix, float* envelopeOut, int numSamples) noexcept
{
    using Osc = qir::syn::PolyBlepOsc;

    // The state lives in locals for the run so that the stores to the outputs
    // cannot force it back to memory at every sample.
    auto saw = oscs[0];
    auto pulse = oscs[1];
    auto triangle = oscs[2];
    auto sub = oscs[3];
    auto envelope = adsr;
    double phase = orbitPhase;
    const bool orbiting = block.radius != 0.0f;

    // One serial pass with every phase chain and both rotations side by side,
    // so their latencies overlap; everything after it is vectorisable.
    double sawPhases[chunkSize], pulsePhases[chunkSize], trianglePhases[chunkSize];
    float subs[chunkSize], sines[chunkSize], cosines[chunkSize];
    auto subRun = sub.startSineRun (block.subStepSin, block.subStepCos);
    double s = 0.0, c = 1.0;
    for (int i = 0; i < numSamples; ++i)
    {
        phase += block.orbitStep;
        if (phase >= 1.0)
            phase -= 1.0;

        if (orbiting)
        {
            // Seeded exactly at the run's first sample, then turned by one step per sample.
            if (i == 0)
            {
                s = std::sin (phase * orbitTwoPi);
                c = std::cos (phase * orbitTwoPi);
            }
            else
            {
                const double turned = s * block.stepCos + c * block.stepSin;
                c = c * block.stepCos - s * block.stepSin;
                s = turned;
            }
            sines[i] = static_cast<float> (s);
            cosines[i] = static_cast<float> (c);
        }

        sawPhases[i] = saw.takePhase();
        pulsePhases[i] = pulse.takePhase();
        trianglePhases[i] = triangle.takePhase();
        subs[i] = subRun.next();
        sub.takePhase();
    }

    float w0[chunkSize], w1[chunkSize], w2[chunkSize], w3[chunkSize];
    if (orbiting)
    {
        for (int i = 0; i < numSamples; ++i)
            cornerWeights (block.x + sines[i] * block.radius, block.y + cosines[i] * block.radius, w0[i], w1[i], w2[i], w3[i]);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            w0[i] = block.weights[0];
            w1[i] = block.weights[1];
            w2[i] = block.weights[2];
            w3[i] = block.weights[3];
        }
    }

    float saws[chunkSize], pulses[chunkSize], triangles[chunkSize];
    Osc::sawsFromPhases (sawPhases, saw.increment, saws, numSamples);
    Osc::pulsesFromPhases (pulsePhases, pulse.increment, pulse.pulseWidth, pulses, numSamples);
    Osc::trianglesFromPhases (trianglePhases, triangles, numSamples);

    for (int i = 0; i < numSamples; ++i)
        mix[i] = saws[i] * w0[i] + pulses[i] * w1[i] + triangles[i] * w2[i] + subs[i] * w3[i];

    for (int i = 0; i < numSamples; ++i)
        envelopeOut[i] = envelope.getNextSample();

    oscs[0] = saw;
    oscs[1] = pulse;
    oscs[2] = triangle;
    oscs[3] = sub;
    adsr = envelope;
    orbitPhase = phase;
}

void VectorVoice::renderTogether (VectorVoice* const* voices, int count, float* left, float* right, int numSamples) noexcept
{
    for (int first = 0; first < count; first += lanes)
    {
        VectorVoice* group[lanes];
        int size = 0;
        for (int v = first; v < std::min (count, first + lanes); ++v)
            if (voices[v]->beginBlock())
                group[size++] = voices[v];
        if (size == 0)
            continue;

        LowpassLanes filters;
        for (int j = 0; j < size; ++j)
        {
            const auto& f = group[j]->filter;
            filters.a1[j] = f.a1;
            filters.a2[j] = f.a2;
            filters.a3[j] = f.a3;
            filters.ic1[j] = f.ic1eq;
            filters.ic2[j] = f.ic2eq;
        }

        float blends[chunkSize][lanes] {}; // unused lanes stay silent
        float lows[chunkSize][lanes];
        float envelopes[lanes][chunkSize];
        float mix[chunkSize], out[chunkSize];

        for (int start = 0; start < numSamples; start += chunkSize)
        {
            const int n = std::min (chunkSize, numSamples - start);

            for (int j = 0; j < size; ++j)
            {
                group[j]->renderSources (mix, envelopes[j], n);
                for (int i = 0; i < n; ++i)
                    blends[i][j] = mix[i];
            }

            filters.process (blends, lows, n);

            // Voice by voice in the given order, so the sums match rendering alone.
            for (int j = 0; j < size; ++j)
            {
                const float gain = group[j]->velocityGain;
                for (int i = 0; i < n; ++i)
                    out[i] = lows[i][j] * envelopes[j][i] * gain * outputScale;
                juce::FloatVectorOperations::add (left + start, out, n);
                if (right != nullptr)
                    juce::FloatVectorOperations::add (right + start, out, n);
            }
        }

        for (int j = 0; j < size; ++j)
        {
            auto& f = group[j]->filter;
            f.ic1eq = filters.ic1[j];
            f.ic2eq = filters.ic2[j];
            group[j]->endBlock();
        }
    }
}

void VectorSynth::renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples)
{
    VectorVoice* ours[32];
    int count = 0;
    for (auto* voice : voices)
    {
        auto* vector = dynamic_cast<VectorVoice*> (voice);
        if (vector == nullptr || vector->usesExactMaths() || count == 32)
        {
            juce::Synthesiser::renderVoices (outputAudio, startSample, numSamples);
            return;
        }
        ours[count++] = vector;
    }

    float* left = outputAudio.getWritePointer (0, startSample);
    float* right = outputAudio.getNumChannels() > 1 ? outputAudio.getWritePointer (1, startSample) : nullptr;
    VectorVoice::renderTogether (ours, count, left, right, numSamples);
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
