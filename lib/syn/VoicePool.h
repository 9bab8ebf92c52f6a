#pragma once

#include "lib/syn/Adsr.h"
#include "lib/syn/NoteEnvelope.h"
#include "lib/syn/SvfLowpass.h"
#include "lib/syn/VoiceLanes.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace qir::syn
{
// Every sounding part of a set of voices (a voice's note, and the notes taken
// from it that still fade out), its state kept in the vector lanes alone: the
// kernel renders the lanes in place, block after block. The parts stay packed
// in the order voices add up (voice by voice: its note, then its fades newest
// first), so the sums are those of the voices rendered one after another. A
// part moves only when a note starts, is taken or ends.
class VoicePool
{
public:
    // A taken note fades out over this long instead of stopping in one sample.
    static constexpr double stealFadeSeconds = 0.005;
    // Fades a voice keeps at once: a voice taken again before its last fade
    // ended (a doubled note-on while every voice sounds) keeps both.
    static constexpr int fadesPerVoice = 4;

    // What every voice reads at the start of a block.
    struct Settings
    {
        float x = 0.5f, y = 0.5f, orbit = 0.0f, rate = 0.0f, cutoff = 20000.0f;
        Adsr::Parameters envelope;
    };

    // How a note starts: its pitch (bend apart), its level and its
    // oscillators' phases (saw, pulse, triangle, sub).
    struct Note
    {
        double frequency = 440.0, bendSemitones = 0.0;
        float gain = 1.0f;
        double phases[4] {};
    };

    // Renders parts [first, end) one at a time in place of the lanes' kernel:
    // the reference the lanes are held to. Linked only where it is used.
    using Reference = void (*) (VoicePool& pool, int first, int end, float* left, float* right, int numSamples) noexcept;

    explicit VoicePool (int numVoices);

    int numVoices() const noexcept { return voices; }
    int numParts() const noexcept { return count; }

    void prepare (double sampleRate) noexcept;
    double sampleRate() const noexcept { return rate; }

    void start (int voice, const Note& note, const Adsr::Parameters& envelope) noexcept;
    // The envelope's release; a voice whose note has no release left stops at once.
    void release (int voice) noexcept;
    // Frees the voice at once; what it was playing fades out on its own, beside
    // any fade still sounding from before. A note that has not yet given a
    // sample goes at once. With all the voice's fades in use, the quietest of
    // its parts gives way.
    void cut (int voice) noexcept;
    void bend (int voice, double semitones) noexcept;
    // Drops all the voice plays at once, fade and all (a voice taken away).
    void silence (int voice) noexcept;

    bool isSounding (int voice) const noexcept { return partOf (key (voice, 0)) >= 0; }
    bool isFading (int voice) const noexcept { return numFades (voice) > 0; }
    int numFades (int voice) const noexcept;

    void useReference (Reference reference) noexcept;
    bool usesReference() const noexcept { return reference != nullptr; }

    // Adds the next samples of every sounding part to both channels (right may
    // be null). Parts whose notes end here are gone after it.
    void render (const Settings& settings, float* left, float* right, int numSamples,
                 std::optional<VoiceLanes::Kernel> kernel = std::nullopt) noexcept;
    // The same for one voice's parts alone; only with the reference, or in a pool of one voice.
    void renderVoice (int voice, const Settings& settings, float* left, float* right, int numSamples) noexcept;

    // A part's place in the lanes, and what the lanes do not hold of it.
    VoiceLanes& lanesOf (int part) noexcept { return sets[static_cast<size_t> (part / VoiceLanes::width)]; }
    static int laneOf (int part) noexcept { return part % VoiceLanes::width; }
    struct Part
    {
        int key = -1; // see key()
        double frequency = 440.0, bendSemitones = 0.0;
        // The envelope's settings and release bookkeeping; its level and
        // stage are the lanes' (see loadEnvelope).
        NoteEnvelope envelope;
        Adsr::Parameters requested { -1.0f, -1.0f, -1.0f, -1.0f };
        std::uint64_t sharedVersion = 0;
        bool sounded = false; // has given the sum a sample
    };
    Part& part (int index) noexcept { return parts[static_cast<size_t> (index)]; }
    NoteEnvelope& loadEnvelope (int part) noexcept;
    void storeEnvelope (int part) noexcept;

    // Copies every field of one lane to another (tests hold it to the lanes' layout).
    static void copyLane (const VoiceLanes& from, int fromLane, VoiceLanes& to, int toLane) noexcept;

private:
    // A voice's parts in the order they add up: its note (0), then its fades,
    // newest first (1 to fadesPerVoice).
    static constexpr int keysPerVoice = 1 + fadesPerVoice;
    static int key (int voice, int slot) noexcept { return voice * keysPerVoice + slot; }
    static int voiceOf (int partKey) noexcept { return partKey / keysPerVoice; }
    float loudness (int index) noexcept;
    int partOf (int partKey) const noexcept;
    int insert (int partKey) noexcept;
    void remove (int index) noexcept;
    void move (int from, int to) noexcept;
    void clear (int index) noexcept;
    void recount() noexcept;
    void setPitch (int index) noexcept;
    void applyShared (int index) noexcept;
    void beginBlock (const Settings& settings, int first, int end) noexcept;
    void endBlock() noexcept;

    int voices = 0;
    int count = 0;
    double rate = 44100.0;
    std::vector<VoiceLanes> sets;
    std::vector<Part> parts;
    Reference reference = nullptr;

    // The block's settings shared by every part, and the library results
    // they took, worked out again only when their inputs change.
    struct Shared
    {
        float x = 0.5f, y = 0.5f, radius = 0.0f;
        float weights[4] {};
        double orbitStep = 0.0, stepSin = 0.0, stepCos = 1.0;
        double orbitStepUsed = std::numeric_limits<double>::quiet_NaN();
        SvfLowpass filter;
        bool valid = false;
        std::uint64_t version = 1; // parts behind it take the settings again
    };
    Shared shared;
};
} // namespace qir::syn
