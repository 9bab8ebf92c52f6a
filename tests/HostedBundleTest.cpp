#include "HostedBundle.h"

using namespace testing_support;

TEST (HostedBundle, DescribesItselfAsTheInstrument)
{
    const auto description = describeBundle();
    EXPECT_EQ (description.name, "QIR RORORA");
    EXPECT_EQ (description.manufacturerName, "QIR Audio");
    EXPECT_EQ (description.version, "0.1.0");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (description.category.contains ("Synth")) << description.category;
}

TEST (HostedBundle, ShowsElevenParametersWithNamesAndTexts)
{
    auto instance = loadBundle();
    ASSERT_NE (instance, nullptr);
    // The channel counts come from the instance: JUCE 8 describes a bundle
    // from its module info, which carries none.
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTailLengthSeconds(), 8.0);

    struct Expected { const char* name; const char* defaultText; };
    const Expected expected[] {
        { "X (Saw-Pulse)", "50 %" }, { "Y (Tri-Sub)", "50 %" }, { "Orbit", "40 %" },
        { "Orbit Rate", "0.40 Hz" }, { "Cutoff", "8.00 kHz" }, { "Attack", "50 ms" },
        { "Decay", "500 ms" }, { "Sustain", "80 %" }, { "Release", "500 ms" },
        { "Drive", "15 %" }, { "Volume", "-9.0 dB" },
    };

    // The host may append its own (program, bypass) parameters after ours.
    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), 11);
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), expected[i].name) << i;
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expected[i].defaultText) << i;
        EXPECT_TRUE (parameters[i]->isAutomatable()) << i;
    }
}

TEST (HostedBundle, OffersMonoAndStereoAndIsSilentForSilence)
{
    auto instance = loadBundle();
    ASSERT_NE (instance, nullptr);

    for (const auto& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        EXPECT_TRUE (instance->checkBusesLayoutSupported (layout)) << set.getDescription();
    }
    juce::AudioProcessor::BusesLayout quad;
    quad.outputBuses.add (juce::AudioChannelSet::quadraphonic());
    EXPECT_FALSE (instance->checkBusesLayoutSupported (quad));

    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float tail = 0.0f;
    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        instance->processBlock (buffer, midi);
        // From the very first sample: no click after prepare.
        tail = std::max (tail, buffer.getMagnitude (0, 512));
    }
    EXPECT_EQ (tail, 0.0f);
    instance->releaseResources();
}

// What the main job runs after installing: the copy in ~/.vst3 loads and plays.
TEST (InstalledBundle, LoadsFromTheUserPluginFolderAndPlaysANote)
{
    if (! installedBundle().isDirectory())
        GTEST_SKIP() << "not installed: run tools/install-vst3.sh";

    auto instance = loadBundle (48000.0, 512, installedBundle().getFullPathName());
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    float peak = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        buffer.clear();
        instance->processBlock (buffer, midi);
        if (block > 0)
            peak = std::max (peak, buffer.getMagnitude (0, 512));
    }
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_GT (peak, 0.01f);
    std::printf ("Installed bundle rendered 20 blocks at 48 kHz, peak %.3f\n", static_cast<double> (peak));
    instance->releaseResources();
}

TEST (HostedBundle, ProgramsAreTheFactoryPresets)
{
    auto instance = loadBundle();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getNumPrograms(), 4);
    const char* names[] { "Orbit Pad", "Saw Corner", "Sub Swirl", "Fast Vector" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (instance->getProgramName (i), names[i]) << i;

    // The host sends the program change to the plug-in's controller from its
    // message loop. The plug-in announces nothing beyond the parameter writes,
    // and JUCE's wrapper does not echo writes made inside the host's own call,
    // so what counts is the plug-in's state, not the host's cached values.
    instance->setCurrentProgram (2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (instance->getCurrentProgram(), 2);

    const auto tree = pluginStateOf (*instance);
    auto valueOf = [&tree] (const char* id) { return static_cast<float> (tree.getChildWithProperty ("id", id)["value"]); };
    ASSERT_EQ (tree.getNumChildren(), 11);
    EXPECT_EQ (valueOf ("x"), 0.8f);
    EXPECT_EQ (valueOf ("y"), 0.8f);
    EXPECT_EQ (valueOf ("orbit"), 0.5f);
    EXPECT_EQ (valueOf ("rate"), 1.2f);
    EXPECT_EQ (valueOf ("cutoff"), 3000.0f);
    EXPECT_EQ (valueOf ("attack"), 0.05f); // not in the program: untouched
}

TEST (HostedBundle, StateMovesBetweenInstancesAndRendersTheSame)
{
    auto source = loadBundle();
    auto target = loadBundle();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);

    const std::pair<int, float> settings[] { { 0, 0.2f }, { 1, 0.9f }, { 2, 0.7f }, { 4, 0.5f }, { 9, 0.6f }, { 10, 0.8f } };
    for (const auto& [index, value] : settings)
        source->getParameters()[index]->setValueNotifyingHost (value);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    target->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // Values set through the host land on the plug-in's 0.0001 grid.
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR (target->getParameters()[i]->getValue(), source->getParameters()[i]->getValue(), 1e-4f) << i;
    juce::MemoryBlock restored;
    target->getStateInformation (restored);
    EXPECT_EQ (restored, state);

    auto renderNote = [] (juce::AudioPluginInstance& instance)
    {
        instance.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> all (2, 256 * 16);
        juce::AudioBuffer<float> block (2, 256);
        for (int b = 0; b < 16; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 90), 10);
            block.clear();
            instance.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, b * 256, block, ch, 0, 256);
        }
        instance.releaseResources();
        return all;
    };

    const auto a = renderNote (*source);
    const auto b = renderNote (*target);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
}
