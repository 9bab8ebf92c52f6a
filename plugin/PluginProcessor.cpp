#include "plugin/PluginProcessor.h"
#include "plugin/PluginEditor.h"
#include "plugin/HostController.h"
#include "plugin/Presets.h"
#include "plugin/StateFormat.h"

#include <cmath>

namespace
{
constexpr double smoothingSeconds = 0.02;
constexpr float driveBias = 0.3f;
constexpr double nearEqualThreshold = 1e-6;
const juce::Identifier programAttribute { "program" };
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

    synth.addSound (new VectorSound());
    for (int i = 0; i < 8; ++i)
        synth.addVoice (new VectorVoice (voiceParams));
}

const juce::String VectorProcessor::getName() const { return "QIR RORORA"; }

void VectorProcessor::prepareToPlay (double sampleRate, int)
{
    synth.setCurrentPlaybackSampleRate (sampleRate);
    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<VectorVoice*> (synth.getVoice (i)))
            voice->prepare (sampleRate);

    const auto steps = static_cast<int> (std::floor (sampleRate * smoothingSeconds));
    driveGain.reset (steps);
    std::fill (std::begin (driveLastInput), std::end (driveLastInput), 0.0);
    std::fill (std::begin (driveLastAntiderivative), std::end (driveLastAntiderivative), 0.0);
    outputGain.reset (steps);
}

void VectorProcessor::releaseResources() {}

bool VectorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void VectorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    buffer.clear();

    mergeKeyboard (midi, numSamples);
    synth.renderNextBlock (buffer, midi, 0, numSamples);

    applyDrive (buffer, numSamples);
    applyVolume (buffer, numSamples);

    meterLevels.peak.store (buffer.getNumChannels() > 0 ? buffer.getMagnitude (0, numSamples) : 0.0f,
                            std::memory_order_relaxed);
}

void VectorProcessor::mergeKeyboard (juce::MidiBuffer& midi, int numSamples)
{
    if (numSamples > 0)
    {
        keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);
        return;
    }

    // JUCE spreads queued keyboard notes over positions 0..N-1 and empties the
    // queue; with N = 0 they land at -1, where the synthesiser never looks.
    // Keep them queued for the next block with room, and still show the host's notes.
    for (const auto event : midi)
        keyboardState.processNextMidiEvent (event.getMessage());
}

// Biased tanh with first-order antiderivative anti-aliasing, in double precision.
// All channels share one pre-gain per sample index so a ramp never pulls them apart.
void VectorProcessor::applyDrive (juce::AudioBuffer<float>& buffer, int numSamples)
{
    driveGain.setTargetValue (1.0f + 23.0f * driveValue->load (std::memory_order_relaxed));

    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;

    // Read through a volatile so tanh(bias) comes from the same library call as the
    // per-sample tanh: a compile-time constant can differ by an ulp, and silence
    // must cancel to exactly zero.
    const volatile double biasPoint = static_cast<double> (driveBias);
    const double bias = biasPoint;
    const double biasOut = std::tanh (bias);
    auto* const* channels = buffer.getArrayOfWritePointers();

    // The pre-gain sequence is drawn once per sample index into a small stack
    // chunk, then every channel walks the chunk with its own slot state.
    constexpr int chunkSize = 64;
    float gains[chunkSize];
    float normalisers[chunkSize];
    float lastGain = 0.0f;
    float lastNormaliser = 0.0f;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - start);

        for (int i = 0; i < length; ++i)
        {
            const float g = driveGain.getNextValue();
            if (g != lastGain || lastNormaliser == 0.0f)
            {
                lastGain = g;
                lastNormaliser = static_cast<float> (1.0 / std::tanh (static_cast<double> (g)));
            }
            gains[i] = g;
            normalisers[i] = lastNormaliser;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            const int slot = c == 0 ? 0 : 1;
            double xPrev = driveLastInput[slot];
            double fPrev = driveLastAntiderivative[slot];
            float* samples = channels[c] + start;

            for (int i = 0; i < length; ++i)
            {
                const double x = static_cast<double> (samples[i]) * static_cast<double> (gains[i]) + bias;
                const double f = std::log (std::cosh (x));
                const double dx = x - xPrev;
                const double y = std::abs (dx) < nearEqualThreshold ? std::tanh ((x + xPrev) * 0.5)
                                                                     : (f - fPrev) / dx;
                samples[i] = normalisers[i] * static_cast<float> (y - biasOut);
                xPrev = x;
                fPrev = f;
            }

            driveLastInput[slot] = xPrev;
            driveLastAntiderivative[slot] = fPrev;
        }
    }
}

void VectorProcessor::applyVolume (juce::AudioBuffer<float>& buffer, int numSamples)
{
    outputGain.setTargetValue (juce::Decibels::decibelsToGain (volumeValue->load (std::memory_order_relaxed)));

    const int numChannels = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());

    if (! outputGain.isSmoothing())
    {
        outputGain.skip (numSamples);
        const float gain = outputGain.getCurrentValue();
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), gain, numSamples);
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

double VectorProcessor::getTailLengthSeconds() const { return 8.0; }
bool VectorProcessor::acceptsMidi() const { return true; }
bool VectorProcessor::producesMidi() const { return false; }
bool VectorProcessor::isMidiEffect() const { return false; }

bool VectorProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* VectorProcessor::createEditor()
{
    return new VectorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VectorProcessor();
}

int VectorProcessor::getNumPrograms() { return static_cast<int> (Presets::getFactoryPresets().size()); }
int VectorProcessor::getCurrentProgram() { return currentProgram.load(); }

const std::vector<std::pair<juce::String, float>>* VectorProcessor::takeProgram (int index)
{
    const auto& presets = Presets::getFactoryPresets();
    if (index < 0 || index >= getNumPrograms() || static_cast<size_t> (index) >= presets.size()
        || currentProgram.exchange (index) == index)
        return nullptr;
    return &presets[static_cast<size_t> (index)].values;
}

void VectorProcessor::setCurrentProgram (int index)
{
    const auto* values = takeProgram (index);
    if (values == nullptr)
        return;

    HostController host (*this);
    for (const auto& [id, value] : *values)
        if (auto* parameter = apvts.getParameter (id))
            if (const auto normalised = parameter->convertTo0to1 (value); ! host.setAsHost (*parameter, normalised))
                parameter->setValueNotifyingHost (normalised);

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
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
    auto state = apvts.copyState();
    if (! state.isValid())
        return;

    // The program the values came from, so a host that selects it again after
    // restoring (as some do) finds it current and leaves the values alone.
    state.setProperty (programAttribute, getCurrentProgram(), nullptr);

    juce::MemoryOutputStream stream (destData, false);
    state.writeToStream (stream);
}

void VectorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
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
}
