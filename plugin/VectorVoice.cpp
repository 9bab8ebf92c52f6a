#include "plugin/VectorVoice.h"

#include <cmath>

namespace
{
constexpr double orbitTwoPi = qir::syn::VoiceLanes::orbitTwoPi;
constexpr float outputScale = qir::syn::VoiceLanes::outputScale;

float load (const std::atomic<float>* value) noexcept { return value->load (std::memory_order_relaxed); }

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

double semitonesFromWheel (int wheel) noexcept { return (wheel - 8192) / 8192.0 * 2.0; }
} // namespace

VectorVoice::VectorVoice (VoiceParams& voiceParams) : params (&voiceParams), stolen (new VectorVoice (voiceParams, FadeOnly {}))
{
    // The CPU's vector targets are read once, here, not on the audio thread.
    [[maybe_unused]] const auto targets = qir::syn::VoiceLanes::targets();
}

VectorVoice::VectorVoice (VoiceParams& voiceParams, FadeOnly) : params (&voiceParams) {}

VectorVoice::~VectorVoice() = default;

void VectorVoice::prepare (double sampleRate)
{
    setCurrentPlaybackSampleRate (sampleRate);
    for (auto& osc : oscs)
        osc.setSampleRate (sampleRate);
    filter.prepare (sampleRate);
    adsr.setSampleRate (sampleRate);
    forgetTurns();
    if (stolen != nullptr)
    {
        stolen->prepare (sampleRate);
        stolen->adsr.reset(); // a fade in flight ends with the old rate
    }
}

bool VectorVoice::canPlaySound (juce::SynthesiserSound* sound) { return dynamic_cast<VectorSound*> (sound) != nullptr; }

void VectorVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    velocityGain = velocity * 0.75f + 0.25f;
    bendSemitones = semitonesFromWheel (currentPitchWheelPosition);
    noteFrequency = 440.0 * std::exp2 ((midiNoteNumber - 69) / 12.0);

    // Seeded by the note, so a note always starts from the same phases.
    juce::Random random (midiNoteNumber * 2477);
    for (auto& osc : oscs)
        osc.reset (random.nextDouble());

    orbitPhase = 0.0;
    forgetTurns();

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

    // Cut in one sample, a sounding note clicks: it fades out on its own
    // while the voice, free at once, starts whatever comes next from clean.
    if (stolen != nullptr && adsr.isActive())
    {
        handOverTo (*stolen);
        const double rate = getSampleRate() > 0.0 ? getSampleRate() : filter.sampleRate;
        stolen->adsr.fadeOut (static_cast<int> (std::lround (stealFadeSeconds * rate)));
        filter.reset();
    }
    adsr.reset();
    clearCurrentNote();
}

void VectorVoice::handOverTo (VectorVoice& fade) const noexcept
{
    for (int i = 0; i < 4; ++i)
        fade.oscs[i] = oscs[i];
    fade.filter = filter;
    fade.adsr = adsr;
    fade.velocityGain = velocityGain;
    fade.bendSemitones = bendSemitones;
    fade.noteFrequency = noteFrequency;
    fade.orbitPhase = orbitPhase;
    fade.exactMaths = exactMaths;
    for (int k = 0; k < 4; ++k)
        fade.turn[k] = turn[k];
    fade.orbitAge = orbitAge;
    fade.subAge = subAge;
    fade.block = block;
    fade.setCurrentPlaybackSampleRate (getSampleRate());
}

void VectorVoice::pitchWheelMoved (int newPitchWheelValue) { bendSemitones = semitonesFromWheel (newPitchWheelValue); }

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

    for (auto* part : { this, stolen.get() })
        if (part != nullptr && part->beginBlock())
        {
            part->renderExact (left, right, numSamples);
            part->endBlock();
        }
}

bool VectorVoice::beginBlock() noexcept
{
    if (! adsr.isActive())
        return false;

    adsr.setParameters ({ load (params->attack), load (params->decay), load (params->sustain), load (params->release) });

    // The library calls below run only when their inputs change: a host's
    // small blocks and a held note's steady settings then cost next to nothing.
    if (noteFrequency != block.noteFrequencyUsed || bendSemitones != block.bendUsed)
    {
        block.noteFrequencyUsed = noteFrequency;
        block.bendUsed = bendSemitones;
        block.frequency = noteFrequency * std::exp2 (bendSemitones / 12.0);
    }
    const double frequency = block.frequency;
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
    if (! exactMaths && block.orbitStep != block.orbitStepUsed)
    {
        block.orbitStepUsed = block.orbitStep;
        block.stepSin = std::sin (block.orbitStep * orbitTwoPi);
        block.stepCos = std::cos (block.orbitStep * orbitTwoPi);
    }
    if (! exactMaths && oscs[3].increment != block.subIncrementUsed)
    {
        block.subIncrementUsed = oscs[3].increment;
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

void VectorVoice::toLane (qir::syn::VoiceLanes& lanes, int lane) const noexcept
{
    lanes.increment[lane] = oscs[0].increment;
    lanes.subIncrement[lane] = oscs[3].increment;
    lanes.subStepSin[lane] = block.subStepSin;
    lanes.subStepCos[lane] = block.subStepCos;
    lanes.orbitStep[lane] = block.orbitStep;
    lanes.orbitStepSin[lane] = block.stepSin;
    lanes.orbitStepCos[lane] = block.stepCos;
    lanes.pointX[lane] = block.x;
    lanes.pointY[lane] = block.y;
    lanes.radius[lane] = block.radius;
    for (int k = 0; k < 4; ++k)
        lanes.cornerWeight[k][lane] = block.weights[k];
    lanes.pulseWidth[lane] = oscs[1].pulseWidth;
    lanes.gain[lane] = velocityGain;
    lanes.a1[lane] = filter.a1;
    lanes.a2[lane] = filter.a2;
    lanes.a3[lane] = filter.a3;
    lanes.ic1[lane] = filter.ic1eq;
    lanes.ic2[lane] = filter.ic2eq;
    lanes.sawPhase[lane] = oscs[0].phase;
    lanes.pulsePhase[lane] = oscs[1].phase;
    lanes.trianglePhase[lane] = oscs[2].phase;
    lanes.subPhase[lane] = oscs[3].phase;
    lanes.orbitPhase[lane] = orbitPhase;
    for (int k = 0; k < 4; ++k)
        lanes.turn[k][lane] = turn[k];
    lanes.orbitAge[lane] = orbitAge;
    lanes.subAge[lane] = subAge;
    adsr.toLane (lanes, lane);
}

void VectorVoice::fromLane (const qir::syn::VoiceLanes& lanes, int lane) noexcept
{
    oscs[0].phase = lanes.sawPhase[lane];
    oscs[1].phase = lanes.pulsePhase[lane];
    oscs[2].phase = lanes.trianglePhase[lane];
    oscs[3].phase = lanes.subPhase[lane];
    orbitPhase = lanes.orbitPhase[lane];
    for (int k = 0; k < 4; ++k)
        turn[k] = lanes.turn[k][lane];
    orbitAge = lanes.orbitAge[lane];
    subAge = lanes.subAge[lane];
    filter.ic1eq = lanes.ic1[lane];
    filter.ic2eq = lanes.ic2[lane];
    adsr.fromLane (lanes, lane);
}

void VectorVoice::renderTogether (VectorVoice* const* voices, int count, float* left, float* right, int numSamples) noexcept
{
    renderGroups (voices, count, left, right, numSamples, std::nullopt);
}

void VectorVoice::renderTogether (VectorVoice* const* voices, int count, float* left, float* right, int numSamples,
                                  qir::syn::VoiceLanes::Kernel kernel) noexcept
{
    renderGroups (voices, count, left, right, numSamples, kernel);
}

void VectorVoice::renderGroups (VectorVoice* const* voices, int count, float* left, float* right, int numSamples,
                                std::optional<qir::syn::VoiceLanes::Kernel> chosen) noexcept
{
    if (numSamples <= 0)
        return;

    // Only sounding notes take lanes (silent ones cost nothing, not even the
    // lanes' setup), each voice's fading note right after it, eight to a set.
    constexpr int width = qir::syn::VoiceLanes::width;
    VectorVoice* group[width];
    int size = 0;
    const auto renderGroup = [&] {
        if (size == 0)
            return;
        qir::syn::VoiceLanes lanes;
        for (lanes.count = 0; lanes.count < size; ++lanes.count)
            group[lanes.count]->toLane (lanes, lanes.count);

        lanes.render (left, right, numSamples, chosen ? *chosen : qir::syn::VoiceLanes::fastestFor (size));

        for (int j = 0; j < lanes.count; ++j)
        {
            group[j]->fromLane (lanes, j);
            group[j]->endBlock();
        }
        size = 0;
    };

    for (int v = 0; v < count; ++v)
        for (auto* part : { voices[v], voices[v]->stolen.get() })
            if (part != nullptr && part->beginBlock())
            {
                group[size++] = part;
                if (size == width)
                    renderGroup();
            }
    renderGroup();
}

void VectorSynth::renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples)
{
    // Which voices are ours is worked out again only when the list changes.
    bool same = voices.size() == numListed;
    for (int i = 0; same && i < numListed; ++i)
        same = voices.getUnchecked (i) == listed[i];
    if (! same)
    {
        numListed = std::min (voices.size(), capacity);
        allOurs = voices.size() <= capacity;
        for (int i = 0; i < numListed; ++i)
        {
            listed[i] = voices.getUnchecked (i);
            ours[i] = dynamic_cast<VectorVoice*> (listed[i]);
            allOurs = allOurs && ours[i] != nullptr;
        }
    }

    bool together = allOurs;
    for (int i = 0; together && i < numListed; ++i)
        together = ! ours[i]->usesExactMaths();
    if (! together)
    {
        juce::Synthesiser::renderVoices (outputAudio, startSample, numSamples);
        return;
    }

    float* left = outputAudio.getWritePointer (0, startSample);
    float* right = outputAudio.getNumChannels() > 1 ? outputAudio.getWritePointer (1, startSample) : nullptr;
    VectorVoice::renderTogether (ours, numListed, left, right, numSamples);
}

juce::SynthesiserVoice* VectorSynth::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel, int midiNoteNumber) const
{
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
