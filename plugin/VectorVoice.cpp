/*
 * Connects juce::Synthesiser's per-voice callbacks to one shared VoicePool: each VectorVoice is a
 * slot index in the pool, and its note starts, releases, cuts and bends become pool calls on that
 * slot. VectorSynth renders every voice it added in a single renderTogether call, then any voice
 * added through the framework one at a time. After each render or release a voice asks the pool
 * whether its slot still sounds and frees itself for the framework when it does not. Parameters
 * are read from shared atomics with relaxed loads, once per block. Stealing works on a stack
 * array, with no heap use.
 */
#include "plugin/VectorVoice.h"

#include <cmath>

namespace
{
float load (const std::atomic<float>* value) noexcept { return value->load (std::memory_order_relaxed); }

qir::syn::Adsr::Parameters envelopeFrom (const VoiceParams& params) noexcept
{
    return { load (params.attack), load (params.decay), load (params.sustain), load (params.release) };
}

// The 14-bit wheel centred on 8192 maps to plus or minus two semitones: 0 gives -2, 8192 gives 0,
// 16383 gives about +1.9998.
double semitonesFromWheel (int wheel) noexcept { return (wheel - 8192) / 8192.0 * 2.0; }
} // namespace

// Only pointers are kept, so the parameters and the pool must outlive the voice.
VectorVoice::VectorVoice (VoiceParams& voiceParams, qir::syn::VoicePool& sharedPool, int voiceIndex)
    : params (&voiceParams), pool (&sharedPool), index (voiceIndex)
{
    // The CPU's vector targets are read once, here, not on the audio thread.
    [[maybe_unused]] const auto targets = qir::syn::VoiceLanes::targets();
}

// Silences the voice's slot, so a deleted voice leaves nothing sounding in the pool.
VectorVoice::~VectorVoice() { pool->silence (index); }

void VectorVoice::prepare (double sampleRate)
{
    setCurrentPlaybackSampleRate (sampleRate);
    pool->prepare (sampleRate);
}

// A snapshot of the shared parameters, taken once per block.
qir::syn::VoicePool::Settings VectorVoice::settingsFrom (const VoiceParams& params) noexcept
{
    return { load (params.x), load (params.y), load (params.orbit), load (params.rate), load (params.cutoff), envelopeFrom (params) };
}

bool VectorVoice::canPlaySound (juce::SynthesiserSound* sound) { return dynamic_cast<VectorSound*> (sound) != nullptr; }

void VectorVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    qir::syn::VoicePool::Note note;
    // Velocity 0 gives 0.25 and velocity 1 gives 1.0, so a note is never silent.
    note.gain = velocity * 0.75f + 0.25f;
    note.bendSemitones = semitonesFromWheel (currentPitchWheelPosition);
    // Equal temperament with note 69 at 440 Hz: note 60 gives 440 × 2^(-9/12), about 261.63 Hz.
    note.frequency = 440.0 * std::exp2 ((midiNoteNumber - 69) / 12.0);

    // Seeded by the note, so a note always starts from the same phases.
    juce::Random random (midiNoteNumber * 2477);
    for (auto& phase : note.phases)
        phase = random.nextDouble();

    pool->start (index, note, envelopeFrom (*params));
}

void VectorVoice::stopNote (float, bool allowTailOff)
{
    // With a tail, the pool releases the envelope; the check frees the voice at once if the slot
    // has already gone quiet.
    if (allowTailOff)
    {
        pool->release (index);
        noteEndedIfSilent();
        return;
    }

    // Cut in one sample, a sounding note clicks: it fades out on its own
    // while the voice, free at once, starts whatever comes next from clean.
    pool->cut (index);
    clearCurrentNote();
}

void VectorVoice::pitchWheelMoved (int newPitchWheelValue) { pool->bend (index, semitonesFromWheel (newPitchWheelValue)); }

// Controllers have no effect on the sound.
void VectorVoice::controllerMoved (int, int) {}

// Only a voice that still holds a note is cleared, so a voice already freed is not cleared twice.
void VectorVoice::noteEndedIfSilent() noexcept
{
    if (isVoiceActive() && ! pool->isSounding (index))
        clearCurrentNote();
}

void VectorVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    // With a mono buffer, right is null and the pool gets null for it.
    float* left = outputBuffer.getWritePointer (0, startSample);
    float* right = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1, startSample) : nullptr;
    pool->renderVoice (index, settingsFrom (*params), left, right, numSamples);
    noteEndedIfSilent();
}

void VectorVoice::renderTogether (VectorVoice* const* voices, int count, float* left, float* right, int numSamples,
                                  std::optional<qir::syn::VoiceLanes::Kernel> kernel) noexcept
{
    if (count <= 0)
        return;
    // Every voice given must belong to voices[0]'s pool, and the settings come from the first
    // voice's parameters, which addVectorVoice makes all the voices share.
    auto& pool = *voices[0]->pool;
    pool.render (settingsFrom (*voices[0]->params), left, right, numSamples, kernel);
    for (int v = 0; v < count; ++v)
        voices[v]->noteEndedIfSilent();
}

VectorVoice* VectorSynth::addVectorVoice (VoiceParams& params)
{
    // The pool's voices come first in the framework's list.
    if (numAdded == capacity || voices.size() != numAdded || (poolParams != nullptr && poolParams != &params))
        return nullptr;
    poolParams = &params;
    // The slot index is the count so far, so pool slots follow the framework's list order.
    auto* voice = new VectorVoice (params, pool, numAdded);
    added[numAdded++] = voice;
    addVoice (voice);
    return voice;
}

void VectorSynth::prepare (double newRate)
{
    setCurrentPlaybackSampleRate (newRate);
    pool.prepare (newRate);
}

void VectorSynth::renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples)
{
    float* left = outputAudio.getWritePointer (0, startSample);
    float* right = outputAudio.getNumChannels() > 1 ? outputAudio.getWritePointer (1, startSample) : nullptr;
    // Passes every added voice, not only the sounding ones, in the order they were added.
    VectorVoice::renderTogether (added, numAdded, left, right, numSamples);
    // Voices past the pooled ones were added through addVoice directly and render one at a time.
    for (int i = numAdded; i < voices.size(); ++i)
        voices.getUnchecked (i)->renderNextBlock (outputAudio, startSample, numSamples);
}

juce::SynthesiserVoice* VectorSynth::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int, int midiNoteNumber) const
{
    // Candidates oldest first; the lowest and the highest held notes are protected.
    juce::SynthesiserVoice* usable[capacity];
    int numUsable = 0;
    juce::SynthesiserVoice* low = nullptr;
    juce::SynthesiserVoice* top = nullptr;

    for (auto* voice : voices)
    {
        if (! voice->canPlaySound (soundToPlay))
            continue;

        // Insertion sort by start time, so usable ends up oldest first.
        int i = numUsable++;
        for (; i > 0 && voice->wasStartedBefore (*usable[i - 1]); --i)
            usable[i] = usable[i - 1];
        usable[i] = voice;

        // Only held, unreleased notes can be the lowest or the highest.
        if (! voice->isPlayingButReleased())
        {
            const int note = voice->getCurrentlyPlayingNote();
            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice;
            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice;
        }
    }

    // With a single held note, low and top are the same voice; clearing top keeps the last
    // fallback from returning it twice.
    if (top == low)
        top = nullptr;

    // Preferences in order: a voice already on this note, a released note, a note held only by the
    // pedal, then any other unprotected voice. With held keys 48, 60 and 72 and 60 the oldest, 60
    // is the one taken.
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

    // Only the protected notes remain; the top note goes before the lowest.
    return top != nullptr ? top : low;
}
