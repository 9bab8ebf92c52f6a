#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "lib/syn/DcBlocker.h"
#include "lib/syn/DriveStage.h"
#include "lib/ui/MeterLevels.h"
#include "plugin/HostController.h"
#include "plugin/Parameters.h"
#include "plugin/VectorVoice.h"
#include "plugin/VoiceParams.h"
#include "plugin/presets/UserPreset.h"

#include <atomic>
#include <utility>
#include <vector>

class VectorProcessor final : public juce::AudioProcessor, private juce::MidiKeyboardState::Listener
{
public:
    VectorProcessor();
    ~VectorProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // While the host bypasses us: silent, but the notes go on being played and
    // released, so that nothing the musician let go of sounds on afterwards.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    // The host's choice (its program list, its program parameter): the host
    // is told the values changed and reads them back. Choosing the current
    // program again applies it again: that is how a musician drops the edits.
    void setCurrentProgram (int index) override;
    // The user's choice in the editor: every value reaches the host as an
    // edit, which it records like a turned knob.
    void chooseProgram (int index);
    // True while every value the current program sets is what it sets.
    bool currentProgramIsIntact() const;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    // A user preset (docs/presets.md): every value set as the box sets a
    // program's. Nothing changes unless it loads; the message says why not,
    // or what in it was not as the file has it.
    struct PresetResult
    {
        bool loaded = false;
        juce::String message;
    };
    PresetResult loadUserPreset (const juce::File& file);
    PresetResult applyUserPreset (const PresetFile::Contents& contents, const juce::String& path, juce::StringArray notes = {});
    // The user preset the values came from (empty: a program's), and whether they still are its.
    juce::String userPresetName() const { return userPreset.name(); }
    // Its file below the preset folder, "/" between levels.
    juce::String userPresetPath() const { return userPreset.path(); }
    bool userPresetIsIntact() const { return userPreset.isIntact(); }
    // The sound just saved under this name and file: it is now that preset.
    void savedAsUserPreset (const PresetFile::Contents& saved, const juce::File& file);

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // True while the values came from a state a later release saved, of
    // which this one loaded only what it knows; the editor says so.
    bool restoredFromNewerVersion() const { return fromNewerVersion.load(); }

    // The reference path, library calls for every sample in the voices and the
    // drive, with the voices' reference (qir::syn::renderReference) given by
    // the caller, so that only callers link it; null for the fast maths.
    void useReference (qir::syn::VoicePool::Reference reference);

    // Declaration order matters: every pointer held by a member refers to a member declared before it.
    juce::AudioProcessorValueTreeState apvts;
    VoiceParams voiceParams;
    VectorSynth synth;
    juce::MidiKeyboardState keyboardState;

private:
    void render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
    void mergeKeyboard (juce::MidiBuffer& midi, int numSamples);
    // The on-screen keyboard played or released a note: its events wait in the keyboard state.
    void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override { keyboardPlayed = true; }
    void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override { keyboardPlayed = true; }
    std::atomic<bool> keyboardPlayed { false };
    bool applyDrive (juce::AudioBuffer<float>& buffer, int numSamples, bool knownZeros);
    void applyVolume (juce::AudioBuffer<float>& buffer, int numSamples, bool silent);
    // Returns true when the block is now exact zeros.
    bool applyBypass (juce::AudioBuffer<float>& buffer, int numSamples, bool bypassed, bool silent);

    qir::syn::DriveStage drive;
    qir::syn::DcBlocker dcBlocker;
    std::atomic<float>* driveValue = nullptr;
    std::atomic<float>* volumeValue = nullptr;
    juce::SmoothedValue<float> outputGain { 1.0f };
    juce::SmoothedValue<float> bypassGain { 1.0f }; // 1 playing, 0 bypassed; fades between

public:
    qir::ui::MeterLevels meterLevels;

    // True once after the values were replaced wholesale (a new instance, a
    // program, a restored state): the LV2 entry point then tells the host
    // every value. Any thread; no lock.
    bool takeValuesReplaced() { return valuesReplaced.exchange (false); }

    // The instance the plug-in's factory made last on the calling thread, and
    // forgets it: how the LV2 entry point finds the processor that JUCE's
    // wrapper made for it during the same call.
    static VectorProcessor* takeLastMadeOnThisThread();

private:
    // The preset's values for a valid program index, which becomes current.
    const std::vector<std::pair<juce::String, float>>* takeProgram (int index);
    std::atomic<bool> valuesReplaced { true };
    std::atomic<bool> fromNewerVersion { false };

    std::atomic<int> currentProgram { 0 };
    UserPreset::Current userPreset;
    void restoreUserPreset (const juce::String& name, const juce::String& path);
    // Sets a host-chosen program's values as the host would; message thread only.
    HostController hostController { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VectorProcessor)
};
