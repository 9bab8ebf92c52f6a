#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>

#include "lib/syn/VoiceLanes.h"
#include "lib/syn/VoicePool.h"
#include "plugin/VoiceParams.h"

// The one sound: every note, every channel.
class VectorSound final : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

// Four oscillators on the corners of a square, blended with equal-power
// weights at a point that may orbit, then low-pass, envelope and velocity.
// The framework's side of a voice: its notes, bends and stealing. What it
// plays sounds in a VoicePool that its owner renders (VectorSynth), or that it
// renders alone when the pool is its own (one voice).
class VectorVoice final : public juce::SynthesiserVoice
{
public:
    // A stolen note fades out over this long instead of stopping in one sample.
    static constexpr double stealFadeSeconds = qir::syn::VoicePool::stealFadeSeconds;

    // Voice `index` of a pool that outlives it.
    VectorVoice (VoiceParams& voiceParams, qir::syn::VoicePool& pool, int index);
    ~VectorVoice() override;

    // Prepares the voice's whole pool.
    void prepare (double sampleRate);

    // Renders the pool one voice at a time with a reference in place of the
    // lanes (null: the lanes), as the tests compare them.
    void useReference (qir::syn::VoicePool::Reference reference) noexcept { pool->useReference (reference); }

    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    // Renders here only a pool of one voice, or with the reference; the owner
    // of a shared pool renders the lanes of all its voices together.
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    // Renders the next block of a pool's voices, given in the pool's order
    // (all of them that have notes), eight to a set of vector lanes, each
    // exactly as it would render alone. Without a kernel, each set of lanes
    // takes the fastest for its size.
    static void renderTogether (VectorVoice* const* voices, int count, float* left, float* right, int numSamples,
                                std::optional<qir::syn::VoiceLanes::Kernel> kernel = std::nullopt) noexcept;

    static qir::syn::VoicePool::Settings settingsFrom (const VoiceParams& params) noexcept;

private:
    // A voice whose note has ended lets the framework know.
    void noteEndedIfSilent() noexcept;

    VoiceParams* params;
    qir::syn::VoicePool* pool;
    int index;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VectorVoice)
};

// juce::Synthesiser with the framework's own stealing policy, chosen without
// the heap: the framework empties its list of candidates with a call that frees
// it, and so allocates again on the audio thread at every stolen note.
class VectorSynth final : public juce::Synthesiser
{
public:
    // The instrument's voices; its pool has lanes for these and no more.
    static constexpr int capacity = 8;

    // The pool's voices go before the framework deletes them, as the pool goes first.
    ~VectorSynth() override { clearVoices(); }

    // A voice of the synthesiser's pool, rendered with the others; none once
    // the pool is full, or after a voice added otherwise. Every voice shares
    // the first voice's parameters.
    VectorVoice* addVectorVoice (VoiceParams& params);

    // The framework's, with the pool's list of voices emptied too.
    void clearVoices()
    {
        juce::Synthesiser::clearVoices();
        numAdded = 0;
        poolParams = nullptr;
    }

    // The rate for the framework and every voice.
    void prepare (double newRate);

    void useReference (qir::syn::VoicePool::Reference reference) noexcept { pool.useReference (reference); }

    // Without the framework's lock, which getVoice() takes: the voices are
    // added once, before any audio, and never removed. A voice of the pool
    // holds a note only while the note sounds there.
    bool anyVoiceActive() const noexcept
    {
        if (pool.numParts() > 0)
            return true;
        for (int i = numAdded; i < voices.size(); ++i)
            if (voices.getUnchecked (i)->isVoiceActive())
                return true;
        return false;
    }

protected:
    // The pool's voices render together (see VectorVoice::renderTogether), then
    // any voice added through the framework's own interface, as it promises.
    void renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples) override;
    using juce::Synthesiser::renderVoices;

    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel, int midiNoteNumber) const override;

private:
    qir::syn::VoicePool pool { capacity };
    VectorVoice* added[capacity] {};
    int numAdded = 0;
    VoiceParams* poolParams = nullptr;
};
