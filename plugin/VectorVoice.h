#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <memory>
#include <optional>

#include "lib/syn/NoteEnvelope.h"
#include "lib/syn/PolyBlepOsc.h"
#include "lib/syn/SvfLowpass.h"
#include "lib/syn/VoiceLanes.h"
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
class VectorVoice final : public juce::SynthesiserVoice
{
public:
    // A stolen note fades out over this long instead of stopping in one sample.
    static constexpr double stealFadeSeconds = 0.005;

    explicit VectorVoice (VoiceParams& voiceParams);
    ~VectorVoice() override;

    void prepare (double sampleRate);

    // The orbit and the sub normally come from short phasor runs seeded by the
    // library's sine and cosine, within about 1e-7 of calling them for every
    // sample; this switches to the per-sample calls, kept as the reference.
    void setExactMaths (bool shouldBeExact) noexcept
    {
        exactMaths = shouldBeExact;
        forgetTurns();
        if (stolen != nullptr)
            stolen->setExactMaths (shouldBeExact);
    }

    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    bool usesExactMaths() const noexcept { return exactMaths; }
    // A note taken from this voice is still fading out (the voice itself may be free).
    bool isFadingOut() const noexcept { return stolen != nullptr && stolen->adsr.isActive(); }

    // Renders several voices' next block side by side, eight to a set of
    // vector lanes, and adds them to the outputs in the order given, each
    // exactly as it would render alone. Fast maths only.
    // Without a kernel, each set of lanes takes the fastest for its size.
    static void renderTogether (VectorVoice* const* voices, int count, float* left, float* right, int numSamples,
                                qir::syn::VoiceLanes::Kernel kernel) noexcept;
    static void renderTogether (VectorVoice* const* voices, int count, float* left, float* right, int numSamples) noexcept;

private:
    // The voice that holds a stolen note while it fades: a plain copy of the
    // note, made in the constructor so that stealing never allocates.
    struct FadeOnly
    {
    };
    VectorVoice (VoiceParams& voiceParams, FadeOnly);
    void handOverTo (VectorVoice& fade) const noexcept;

    static void renderGroups (VectorVoice* const* voices, int count, float* left, float* right, int numSamples,
                              std::optional<qir::syn::VoiceLanes::Kernel> kernel) noexcept;

    // The block's settings, read once; false when the voice is silent.
    bool beginBlock() noexcept;
    void endBlock() noexcept;
    void toLane (qir::syn::VoiceLanes& lanes, int lane) const noexcept;
    void fromLane (const qir::syn::VoiceLanes& lanes, int lane) noexcept;
    void renderExact (float* left, float* right, int numSamples);
    // The lanes' orbit and sub sine and cosine no longer follow the phases.
    void forgetTurns() noexcept { orbitAge = subAge = qir::syn::VoiceLanes::unseeded; }

    VoiceParams* params;
    qir::syn::PolyBlepOsc oscs[4];
    qir::syn::SvfLowpass filter;
    qir::syn::NoteEnvelope adsr;
    float velocityGain = 1.0f;
    double bendSemitones = 0.0;
    double noteFrequency = 440.0;
    double orbitPhase = 0.0;
    bool exactMaths = false;

    // The lanes' running sine and cosine of the orbit and the sub, carried
    // from block to block.
    double turn[4] {};
    std::int32_t orbitAge = qir::syn::VoiceLanes::unseeded, subAge = qir::syn::VoiceLanes::unseeded;

    struct BlockSettings
    {
        float x = 0.5f, y = 0.5f, radius = 0.0f;
        double orbitStep = 0.0, stepSin = 0.0, stepCos = 1.0;
        double subStepSin = 0.0, subStepCos = 1.0;
        float weights[4] {};
        // What the cached library results above were worked out from.
        double noteFrequencyUsed = std::numeric_limits<double>::quiet_NaN(), bendUsed = 0.0, frequency = 0.0;
        double orbitStepUsed = std::numeric_limits<double>::quiet_NaN();
        double subIncrementUsed = std::numeric_limits<double>::quiet_NaN();
    };
    BlockSettings block;

    std::unique_ptr<VectorVoice> stolen; // null in a voice that only fades

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VectorVoice)
};

// juce::Synthesiser with the framework's own stealing policy, chosen without
// the heap: the framework empties its list of candidates with a call that frees
// it, and so allocates again on the audio thread at every stolen note.
class VectorSynth final : public juce::Synthesiser
{
public:
    // Without the framework's lock, which getVoice() takes: the voices are
    // added once, before any audio, and never removed.
    bool anyVoiceActive() const noexcept
    {
        for (auto* voice : voices)
            if (voice->isVoiceActive())
                return true;
        for (auto* voice : voices)
            if (auto* vector = dynamic_cast<VectorVoice*> (voice); vector != nullptr && vector->isFadingOut())
                return true;
        return false;
    }

protected:
    // Our voices render together (see VectorVoice::renderTogether).
    void renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples) override;
    using juce::Synthesiser::renderVoices;

    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel, int midiNoteNumber) const override;

private:
    static constexpr int capacity = 32;
    juce::SynthesiserVoice* listed[capacity] {};
    VectorVoice* ours[capacity] {};
    int numListed = -1;
    bool allOurs = false;
};
