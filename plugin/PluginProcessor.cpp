#include "plugin/PluginProcessor.h"
#include "plugin/PluginEditor.h"
#include "plugin/Presets.h"
#include "plugin/StateFormat.h"
#include "plugin/presets/PresetLibrary.h"

#include <cmath>

namespace
{
constexpr double smoothingSeconds = 0.02;
// Entering and leaving a host's bypass fades rather than steps.
constexpr double bypassFadeSeconds = 0.01;
const juce::Identifier programAttribute { "program" };
// The user preset the values came from: its name, and its file below the preset folder.
const juce::Identifier userPresetAttribute { "userPreset" };
const juce::Identifier userPresetPathAttribute { "userPresetPath" };
} // namespace

VectorProcessor::VectorProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", Params::createLayout())
{
    voiceParams.x = apvts.getRawParameterValue (Params::x);
    voiceParams.y = apvts.getRawParameterValue (Params::y);
    voiceParams.orbit = apvts.getRawParameterValue (Params::orbit);
    voiceParams.rate = apvts.getRawParameterValue (Params::rate);
    voiceParams.cutoff = apvts.getRawParameterValue (Params::cutoff);
    voiceParams.attack = apvts.getRawParameterValue (Params::attack);
    voiceParams.decay = apvts.getRawParameterValue (Params::decay);
    voiceParams.sustain = apvts.getRawParameterValue (Params::sustain);
    voiceParams.release = apvts.getRawParameterValue (Params::release);
    driveValue = apvts.getRawParameterValue (Params::drive);
    volumeValue = apvts.getRawParameterValue (Params::volume);

    // By default the synthesiser handles an event that follows a rendered
    // stretch by fewer than 32 samples at that stretch's end, up to 31 samples
    // early. Every note, bend and pedal here acts on its own sample.
    synth.setMinimumRenderingSubdivisionSize (1, true);
    keyboardState.addListener (this);
    synth.addSound (new VectorSound());
    for (int i = 0; i < 8; ++i)
        synth.addVectorVoice (voiceParams);
}

VectorProcessor::~VectorProcessor() { keyboardState.removeListener (this); }

const juce::String VectorProcessor::getName() const { return "QIR RORORA"; }

void VectorProcessor::prepareToPlay (double sampleRate, int)
{
    const HostController::HostCall hostCall (hostController);
    synth.prepare (sampleRate);

    const auto steps = static_cast<int> (std::floor (sampleRate * smoothingSeconds));
    drive.prepare (steps);
    dcBlocker.prepare (sampleRate);
    outputGain.reset (steps);
    bypassGain.reset (static_cast<int> (std::floor (sampleRate * bypassFadeSeconds)));
}

void VectorProcessor::releaseResources() {}

bool VectorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void VectorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { render (buffer, midi, false); }

void VectorProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { render (buffer, midi, true); }

void VectorProcessor::render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    buffer.clear();

    mergeKeyboard (midi, numSamples);
    // Nothing sounding and nothing to start: the cleared buffer stays zeros,
    // and an idle block takes none of the framework's locks.
    const bool nothingPlays = midi.isEmpty() && ! synth.anyVoiceActive();
    if (! nothingPlays)
        synth.renderNextBlock (buffer, midi, 0, numSamples);

    const bool driveSilent = applyDrive (buffer, numSamples, nothingPlays);
    // The curve's asymmetry leaves an offset that follows the notes.
    bool silent = dcBlocker.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples, driveSilent);
    applyVolume (buffer, numSamples, silent);
    silent = applyBypass (buffer, numSamples, bypassed, silent);

    const float peak = silent || buffer.getNumChannels() == 0 ? 0.0f : buffer.getMagnitude (0, numSamples);
    meterLevels.peak.store (peak, std::memory_order_relaxed);
}

void VectorProcessor::mergeKeyboard (juce::MidiBuffer& midi, int numSamples)
{
    if (numSamples > 0)
    {
        // Nothing from the host and nothing played on screen: the keyboard
        // state has nothing to show or add, and its lock is not taken.
        if (midi.isEmpty() && ! keyboardPlayed.exchange (false))
            return;
        keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);
        return;
    }

    // JUCE spreads queued keyboard notes over positions 0..N-1 and empties the
    // queue; with N = 0 they land at -1, where the synthesiser never looks.
    // Keep them queued for the next block with room, and still show the host's notes.
    for (const auto event : midi)
        keyboardState.processNextMidiEvent (event.getMessage());
}

// Returns true when the block is silent and stays exact zeros.
bool VectorProcessor::applyDrive (juce::AudioBuffer<float>& buffer, int numSamples, bool knownZeros)
{
    drive.setDrive (driveValue->load (std::memory_order_relaxed));
    return drive.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples, knownZeros);
}

void VectorProcessor::applyVolume (juce::AudioBuffer<float>& buffer, int numSamples, bool silent)
{
    outputGain.setTargetValue (juce::Decibels::decibelsToGain (volumeValue->load (std::memory_order_relaxed)));

    const int numChannels = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());

    if (! outputGain.isSmoothing())
    {
        outputGain.skip (numSamples);
        if (silent)
            return; // zeros times a gain are zeros
        const float gain = outputGain.getCurrentValue();
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), gain, numSamples);
        return;
    }

    if (silent)
    {
        for (int n = 0; n < numSamples; ++n)
            outputGain.getNextValue(); // a ramp's per-sample steps, as when it multiplies
        return;
    }

    auto* const* channels = buffer.getArrayOfWritePointers();
    for (int n = 0; n < numSamples; ++n)
    {
        const float gain = outputGain.getNextValue();
        for (int c = 0; c < numChannels; ++c)
            channels[c][n] *= gain;
    }
}

bool VectorProcessor::applyBypass (juce::AudioBuffer<float>& buffer, int numSamples, bool bypassed, bool silent)
{
    bypassGain.setTargetValue (bypassed ? 0.0f : 1.0f);
    if (! bypassGain.isSmoothing())
    {
        bypassGain.skip (numSamples);
        if (! bypassed || silent)
            return silent; // playing: the block as it is, to the bit
        buffer.clear();
        return true;
    }

    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int n = 0; n < numSamples; ++n)
    {
        const float gain = bypassGain.getNextValue();
        for (int c = 0; c < numChannels; ++c)
            channels[c][n] *= gain;
    }
    return silent;
}

void VectorProcessor::useReference (qir::syn::VoicePool::Reference reference)
{
    drive.setExactMaths (reference != nullptr);
    synth.useReference (reference);
}

double VectorProcessor::getTailLengthSeconds() const { return 8.0; }
bool VectorProcessor::acceptsMidi() const { return true; }
bool VectorProcessor::producesMidi() const { return false; }
bool VectorProcessor::isMidiEffect() const { return false; }

bool VectorProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* VectorProcessor::createEditor()
{
    const HostController::HostCall hostCall (hostController);
    return new VectorEditor (*this);
}

namespace
{
thread_local VectorProcessor* lastMade = nullptr;
} // namespace

VectorProcessor* VectorProcessor::takeLastMadeOnThisThread() { return std::exchange (lastMade, nullptr); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new VectorProcessor();
    lastMade = processor;
    return processor;
}

int VectorProcessor::getNumPrograms() { return static_cast<int> (Presets::getFactoryPresets().size()); }
int VectorProcessor::getCurrentProgram() { return currentProgram.load(); }

const std::vector<std::pair<juce::String, float>>* VectorProcessor::takeProgram (int index)
{
    const auto& presets = Presets::getFactoryPresets();
    if (index < 0 || index >= getNumPrograms() || static_cast<size_t> (index) >= presets.size())
        return nullptr;
    currentProgram = index;
    userPreset.clear();
    return &presets[static_cast<size_t> (index)].values;
}

bool VectorProcessor::currentProgramIsIntact() const
{
    const auto& presets = Presets::getFactoryPresets();
    const auto index = static_cast<size_t> (currentProgram.load());
    if (index >= presets.size())
        return false;

    // Normalised, with room for a value that went through a host's doubles or
    // a saved state's plain number and came back a rounding step away.
    constexpr float sameValue = 1.0e-5f;
    for (const auto& [id, value] : presets[index].values)
        if (const auto* parameter = apvts.getParameter (id))
            if (std::abs (parameter->getValue() - parameter->convertTo0to1 (value)) > sameValue)
                return false;
    return true;
}

void VectorProcessor::setCurrentProgram (int index)
{
    const HostController::HostCall hostCall (hostController);
    const auto* values = takeProgram (index);
    if (values == nullptr)
        return;

    for (const auto& [id, value] : *values)
        if (auto* parameter = apvts.getParameter (id))
            if (const auto normalised = parameter->convertTo0to1 (value); ! hostController.setAsHost (*parameter, normalised))
                parameter->setValueNotifyingHost (normalised);

    // The host chose the program itself: it needs to read the new values, not
    // to hear its own choice back as an edit of the program switch.
    if (! hostController.askHostToReadValues())
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
    valuesReplaced = true;
}

void VectorProcessor::chooseProgram (int index)
{
    const auto* values = takeProgram (index);
    if (values == nullptr)
        return;

    for (const auto& [id, value] : *values)
        if (auto* parameter = apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
    valuesReplaced = true;
}

VectorProcessor::PresetResult VectorProcessor::loadUserPreset (const juce::File& file)
{
    const auto reading = PresetFile::read (file);
    if (! reading.contents)
        return { false, reading.error };
    return applyUserPreset (*reading.contents, PresetLibrary::relativePath (PresetLibrary::folder(), file), reading.notes);
}

VectorProcessor::PresetResult VectorProcessor::applyUserPreset (const PresetFile::Contents& contents, const juce::String& path,
                                                                juce::StringArray notes)
{
    const auto plan = UserPreset::plan (*this, contents);
    notes.addArray (plan.notes);

    // As a program from the box: plain value changes the host hears, no gesture.
    for (const auto& [parameter, normalised] : plan.values)
        parameter->setValueNotifyingHost (normalised);
    userPreset.set (contents.name, path, plan);
    valuesReplaced = true;
    return { true, notes.joinIntoString ("; ") };
}

void VectorProcessor::savedAsUserPreset (const PresetFile::Contents& saved, const juce::File& file)
{
    userPreset.set (saved.name, PresetLibrary::relativePath (PresetLibrary::folder(), file), UserPreset::plan (*this, saved));
}

const juce::String VectorProcessor::getProgramName (int index)
{
    const auto& presets = Presets::getFactoryPresets();
    if (index < 0 || static_cast<size_t> (index) >= presets.size())
        return {};
    return presets[static_cast<size_t> (index)].name;
}

void VectorProcessor::changeProgramName (int, const juce::String&) {}

void VectorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const HostController::HostCall hostCall (hostController);
    auto state = apvts.copyState();
    if (! state.isValid())
        return;

    // The program the values came from: the editor names it, and JUCE's VST3
    // wrapper passes a host's program choice on only when it differs from the
    // current one, so a host that selects it again after restoring (as some
    // do) leaves the restored values alone.
    state.setProperty (programAttribute, getCurrentProgram(), nullptr);
    if (const auto name = userPreset.name(); name.isNotEmpty())
    {
        state.setProperty (userPresetAttribute, name, nullptr);
        state.setProperty (userPresetPathAttribute, userPreset.path(), nullptr);
    }
    state.setProperty (juce::Identifier (StateFormat::versionProperty), StateFormat::version, nullptr);

    juce::MemoryOutputStream stream (destData, false);
    state.writeToStream (stream);
}

void VectorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const HostController::HostCall hostCall (hostController);
    if (sizeInBytes <= 0 || ! StateFormat::holdsCompleteValueTree (data, static_cast<size_t> (sizeInBytes)))
        return;

    juce::MemoryInputStream stream (data, static_cast<size_t> (sizeInBytes), false);
    auto tree = juce::ValueTree::readFromStream (stream);
    if (! tree.isValid())
        return;

    // Remembered, never re-applied: the values in the tree are what was saved.
    // States from before it was kept, or with a value that names no program,
    // leave the current program as it is.
    if (const auto program = tree[programAttribute]; program.isInt() || program.isInt64())
        if (const auto index = static_cast<juce::int64> (program); index >= 0 && index < getNumPrograms())
            currentProgram = static_cast<int> (index);
    tree.removeProperty (programAttribute, nullptr);
    const auto presetName =
        tree[userPresetAttribute].isString() ? PresetFile::cleanName (tree[userPresetAttribute].toString()) : juce::String();
    const auto presetPath = tree[userPresetPathAttribute].isString() ? tree[userPresetPathAttribute].toString() : juce::String();
    tree.removeProperty (userPresetAttribute, nullptr);
    tree.removeProperty (userPresetPathAttribute, nullptr);

    // A later release's state: only what this one can read. An entry it cannot
    // read would otherwise reset its parameter to the default or the minimum,
    // and what it does not know would be saved again under this version.
    const bool newer = StateFormat::isFromNewerVersion (tree[juce::Identifier (StateFormat::versionProperty)]);
    tree.removeProperty (juce::Identifier (StateFormat::versionProperty), nullptr);
    if (newer)
    {
        juce::StringArray knownIds;
        for (auto* parameter : getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                knownIds.add (ranged->getParameterID());
        tree = StateFormat::readableEntries (tree, knownIds);
    }

    // Parameter IDs are strings. The parameter state turns every entry's ID
    // into text, and JUCE's text for a NaN number is undefined behaviour; an
    // entry whose ID is not a string can match no parameter anyway.
    for (auto entry : tree)
        if (entry.hasProperty ("id") && ! entry["id"].isString())
            entry.removeProperty ("id", nullptr);

    // The parameter state resets a parameter with no entry in the tree to its
    // default; a partial state must leave such parameters as they are.
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            if (tree.getChildWithProperty ("id", ranged->getParameterID()).isValid())
                continue;

            juce::ValueTree entry ("PARAM");
            entry.setProperty ("id", ranged->getParameterID(), nullptr);
            entry.setProperty ("value", static_cast<double> (apvts.getRawParameterValue (ranged->getParameterID())->load()), nullptr);
            tree.appendChild (entry, nullptr);
        }
    }

    apvts.replaceState (tree);
    fromNewerVersion = newer;
    restoreUserPreset (presetName, presetPath);
    valuesReplaced = true;
}

// The restored values are what was saved; the preset's file, where it still
// reads, only tells whether they are still the preset's.
void VectorProcessor::restoreUserPreset (const juce::String& name, const juce::String& path)
{
    if (name.isEmpty())
    {
        userPreset.clear();
        return;
    }
    if (const auto file = PresetLibrary::resolve (PresetLibrary::folder(), path))
        if (const auto reading = PresetFile::read (*file); reading.contents)
        {
            userPreset.set (name, path, UserPreset::plan (*this, *reading.contents));
            return;
        }
    userPreset.setNameOnly (name, path);
}
