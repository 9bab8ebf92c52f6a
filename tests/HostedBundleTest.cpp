// The built bundle through JUCE's hosting: a table over the formats (this
// file's VST3, Lv2BundleTest.cpp's LV2), then what only the VST3 shows.
#include "MessageLoop.h"
#include "HostedFormat.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace testing_support;

namespace
{
// The largest step of the high-passed signal (second difference) in [from, to): where a click shows.
float largestStep (const std::vector<float>& out, int from, int to)
{
    float peak = 0.0f;
    for (int i = std::max (from, 2); i < to; ++i)
        peak = std::max (peak, std::abs (out[size_t (i)] - 2.0f * out[size_t (i - 1)] + out[size_t (i - 2)]));
    return peak;
}

// Our parameters, in our order, with their IDs and ranges.
std::vector<juce::RangedAudioParameter*> ourParameters (VectorProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> ours;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ours.push_back (ranged);
    return ours;
}

const HostedFormat vst3 {
    "VST3",
    [] { return describeBundle(); },
    -1, // JUCE's wrapper adds MIDI-controller stand-ins, as many as its version makes
    [] { return std::shared_ptr<juce::AudioPluginInstance> (loadBundle()); },
    // The host lists our parameters first, in our order, then its own (program, bypass).
    [] (juce::AudioPluginInstance& instance, const juce::String& id) -> juce::AudioProcessorParameter* {
        VectorProcessor reference;
        const auto ours = ourParameters (reference);
        for (size_t i = 0; i < ours.size(); ++i)
            if (ours[i]->getParameterID() == id)
                return instance.getParameters()[static_cast<int> (i)];
        return nullptr;
    },
    [] (juce::AudioPluginInstance& instance) {
        std::map<std::string, float> values;
        for (const auto& child : pluginStateOf (instance))
            values[child["id"].toString().toStdString()] = static_cast<float> (child["value"]);
        return values;
    },
    // The host sends a program change to the plug-in's controller from its message loop.
    [] (juce::AudioPluginInstance&) { testing_support::runMessageLoop (200); },
    false,
    true,
    [] (juce::AudioProcessorParameter&, const juce::RangedAudioParameter& ours, float normalised) {
        return static_cast<double> (ours.convertFrom0to1 (normalised));
    },
    [] (juce::AudioPluginInstance& instance) {
        const auto description = describeBundle();
        EXPECT_EQ (description.version, "0.1.0");
        EXPECT_TRUE (description.category.contains ("Synth")) << description.category;
        EXPECT_EQ (instance.getTailLengthSeconds(), 8.0);

        // The host shows our names in our order, and our texts.
        struct Expected
        {
            const char* name;
            const char* defaultText;
        };
        const Expected expected[] {
            { "X (Saw-Pulse)", "50 %" }, { "Y (Tri-Sub)", "50 %" }, { "Orbit", "40 %" },     { "Orbit Rate", "0.40 Hz" },
            { "Cutoff", "8.00 kHz" },    { "Attack", "50 ms" },     { "Decay", "500 ms" },   { "Sustain", "80 %" },
            { "Release", "500 ms" },     { "Drive", "15 %" },       { "Volume", "-9.0 dB" },
        };
        const auto& parameters = instance.getParameters();
        ASSERT_GE (parameters.size(), 11);
        for (int i = 0; i < 11; ++i)
        {
            EXPECT_EQ (parameters[i]->getName (100), expected[i].name) << i;
            EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expected[i].defaultText) << i;
        }
    },
};
} // namespace

TEST_P (Hosted, DescribesItselfAsTheInstrument)
{
    const auto description = format().describe();
    EXPECT_EQ (description.name, "QIR RORORA");
    EXPECT_EQ (description.manufacturerName, "QIR Audio");
    EXPECT_EQ (description.pluginFormatName, format().name);
    EXPECT_TRUE (description.isInstrument);

    const auto instance = format().load();
    ASSERT_NE (instance, nullptr);
    // The channel counts come from the instance: JUCE 8 describes a VST3
    // bundle from its module info, which carries none.
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    format().expectOwnIdentity (*instance);
}

TEST_P (Hosted, ShowsTheElevenParametersWithTheirNamesRangesAndDefaults)
{
    const auto instance = format().load();
    ASSERT_NE (instance, nullptr);
    VectorProcessor reference;
    if (format().hostsOwnParameters >= 0)
        EXPECT_EQ (instance->getParameters().size(), 11 + format().hostsOwnParameters);
    else
        EXPECT_GE (instance->getParameters().size(), 11);

    for (auto* ours : ourParameters (reference))
    {
        const auto id = ours->getParameterID();
        SCOPED_TRACE (id);
        auto* hosted = format().parameter (*instance, id);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getName (100), ours->getName (100));
        EXPECT_TRUE (hosted->isAutomatable());

        // The host's two ends and its default are our range's ends and our default.
        const auto& range = ours->getNormalisableRange();
        const double tolerance = 1e-5 * static_cast<double> (range.end - range.start);
        EXPECT_NEAR (format().plainOf (*hosted, *ours, 0.0f), static_cast<double> (range.start), tolerance);
        EXPECT_NEAR (format().plainOf (*hosted, *ours, 1.0f), static_cast<double> (range.end), tolerance);
        EXPECT_NEAR (format().plainOf (*hosted, *ours, hosted->getDefaultValue()),
                     static_cast<double> (range.convertFrom0to1 (ours->getDefaultValue())), tolerance);
    }
}

TEST_P (Hosted, ProgramsAreTheFactoryPresets)
{
    const auto instance = format().load();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getNumPrograms(), 4);
    const char* names[] { "Orbit Pad", "Saw Corner", "Sub Swirl", "Fast Vector" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_GE (programNamed (*instance, names[i]), 0) << names[i];
        if (format().programsInOrder)
        {
            EXPECT_EQ (instance->getProgramName (i), names[i]) << i;
        }
    }

    // JUCE's VST3 wrapper does not echo the writes made inside the host's own
    // call, so what counts is the plug-in's state, not the host's cached values.
    const int subSwirl = programNamed (*instance, "Sub Swirl");
    ASSERT_GE (subSwirl, 0);
    instance->setCurrentProgram (subSwirl);
    format().settle (*instance);
    EXPECT_EQ (instance->getCurrentProgram(), subSwirl);

    const auto values = format().savedValues (*instance);
    EXPECT_EQ (values.size(), 11u);
    EXPECT_EQ (values.at ("x"), 0.8f);
    EXPECT_EQ (values.at ("y"), 0.8f);
    EXPECT_EQ (values.at ("orbit"), 0.5f);
    EXPECT_EQ (values.at ("rate"), 1.2f);
    EXPECT_EQ (values.at ("cutoff"), 3000.0f);
    EXPECT_EQ (values.at ("attack"), 0.05f); // not in the program: untouched
}

TEST_P (Hosted, StateMovesIntoAFreshInstanceAndRendersTheSame)
{
    const auto source = format().load();
    const auto target = format().load();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);

    const std::pair<const char*, float> settings[] { { "x", 0.2f },      { "y", 0.9f },     { "orbit", 0.7f },
                                                     { "cutoff", 0.5f }, { "drive", 0.6f }, { "volume", 0.8f } };
    for (const auto& [id, value] : settings)
        format().parameter (*source, id)->setValueNotifyingHost (value);
    format().settle (*source);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    restore (*target, state);

    const auto expected = format().savedValues (*source);
    ASSERT_EQ (expected.size(), 11u);
    VectorProcessor reference;
    auto* cutoff = format().parameter (*source, "cutoff");
    EXPECT_NEAR (expected.at ("cutoff"), format().plainOf (*cutoff, *reference.apvts.getParameter ("cutoff"), 0.5f), 0.01);
    EXPECT_EQ (format().savedValues (*target), expected);
    juce::MemoryBlock restored;
    target->getStateInformation (restored);
    EXPECT_EQ (restored, state);

    // The host's view follows what the plug-in restored; values set through
    // the host land on the plug-in's 0.0001 grid.
    if (format().viewFollowsWithAudio)
        playOneBlock (*target);
    for (auto* ours : ourParameters (reference))
        EXPECT_NEAR (format().parameter (*target, ours->getParameterID())->getValue(),
                     format().parameter (*source, ours->getParameterID())->getValue(), 1e-4f)
            << ours->getParameterID();
    for (const auto& [id, value] : settings)
        EXPECT_NEAR (format().parameter (*target, id)->getValue(), value, 1e-4f) << id;

    const auto a = renderPhrase (*source, 40, 256);
    const auto b = renderPhrase (*target, 40, 256);
    EXPECT_GT (a.getMagnitude (0, 0, a.getNumSamples()), 0.01f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
}

// Hosts bypass instruments all the time (A/B comparisons, freezing, saving CPU),
// with the bypass parameter they add or the port the plug-in offers. A note
// released while bypassed must still end, one held across the bypass must come
// back, and the edges must fade rather than step. A smooth patch (the triangle,
// no orbit, no drive) so that a step stands out from the music.
TEST_P (Hosted, BypassKeepsTheNotesAndFadesAtItsEdges)
{
    const auto instance = format().load();
    ASSERT_NE (instance, nullptr);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    for (const auto& [id, value] : { std::pair { "x", 0.0f }, { "y", 1.0f }, { "orbit", 0.0f }, { "drive", 0.0f } })
        format().parameter (*instance, id)->setValueNotifyingHost (value);
    format().settle (*instance);

    constexpr double rate = 48000.0;
    constexpr int blockSize = 240; // 5 ms, so the bypass edges fall on block edges
    const auto at = [] (double seconds) { return static_cast<int> (seconds * rate); };
    const int bypassOn = at (0.5), releasedWhileBypassed = at (0.7), bypassOff = at (1.0), releasedAfter = at (1.5), end = at (3.5);

    instance->prepareToPlay (rate, blockSize);
    std::vector<float> out;
    juce::AudioBuffer<float> block (2, blockSize);
    for (int start = 0; start < end; start += blockSize)
    {
        if (start == bypassOn || start == bypassOff)
            bypass->setValueNotifyingHost (start == bypassOn ? 1.0f : 0.0f);
        juce::MidiBuffer midi;
        if (start == 0)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, juce::uint8 { 100 }), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, juce::uint8 { 100 }), 0);
        }
        if (start == releasedWhileBypassed)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        if (start == releasedAfter)
            midi.addEvent (juce::MidiMessage::noteOff (1, 64), 0);
        block.clear();
        instance->processBlock (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
    }
    instance->releaseResources();

    const auto steps = [&out] (int from, int to) { return largestStep (out, from, to); };
    const auto level = [&out] (int from, int to) {
        float peak = 0.0f;
        for (int i = from; i < to; ++i)
            peak = std::max (peak, std::abs (out[size_t (i)]));
        return peak;
    };

    const float musicBefore = steps (bypassOn - at (0.1), bypassOn);
    const float musicAfter = steps (bypassOff + at (0.05), bypassOff + at (0.15));
    ASSERT_GT (level (bypassOn - at (0.1), bypassOn), 0.05f);
    EXPECT_EQ (level (bypassOn + at (0.05), bypassOff), 0.0f) << "bypassed, yet sounding";
    EXPECT_GT (level (bypassOff + at (0.05), releasedAfter), 0.05f) << "the held note did not come back";
    EXPECT_LE (steps (bypassOn - at (0.002), bypassOn + at (0.05)), 1.25f * musicBefore) << "a step on entering bypass";
    EXPECT_LE (steps (bypassOff - at (0.002), bypassOff + at (0.05)), 1.25f * musicAfter) << "a step on leaving bypass";
    // Both notes released, their release tail (0.5 s) over: nothing sounds.
    EXPECT_LT (level (releasedAfter + at (1.0), end), 1e-6f) << "a note released while bypassed still sounds";
    std::printf ("%s: music steps %g before, %g after; edge steps %g on, %g off; after the release %g\n", format().name,
                 static_cast<double> (musicBefore), static_cast<double> (musicAfter),
                 static_cast<double> (steps (bypassOn - at (0.002), bypassOn + at (0.05))),
                 static_cast<double> (steps (bypassOff - at (0.002), bypassOff + at (0.05))),
                 static_cast<double> (level (releasedAfter + at (1.0), end)));
}

// Eight notes held on a dark patch, where a step stands out from the music,
// then notes that take voices: once, the same voice twice or three times within
// its 5 ms fade (a doubled note-on, common in merged MIDI files, or a note
// struck again), a held note struck again, and all that with the sustain pedal
// down. The click figure: the largest second difference in the 5 ms around the
// event against the music's own before it. One ordinary steal is the yardstick;
// the new note's own onset gives it a dB or two.
TEST_P (Hosted, AVoiceTakenAgainWithinItsFadeDoesNotClick)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    const int eventAt = 48000, end = eventAt + 9600;
    const int chord[] { 48, 52, 55, 59, 62, 65, 69, 72 };
    struct Strike
    {
        int note, offset; // samples after the event
    };
    const struct
    {
        const char* name;
        std::vector<Strike> strikes;
        bool sustain;
    } rows[] {
        { "one steal", { { 60, 0 } }, false },
        { "a doubled note-on", { { 60, 0 }, { 60, 0 } }, false },
        { "the same note again 1 ms later", { { 60, 0 }, { 60, 48 } }, false },
        { "three strikes within 5 ms", { { 60, 0 }, { 60, 80 }, { 60, 160 } }, false },
        { "a held note struck again", { { 55, 0 } }, false },
        { "a doubled note-on, sustain held", { { 60, 0 }, { 60, 0 } }, true },
        { "three strikes within 5 ms, sustain held", { { 60, 0 }, { 60, 80 }, { 60, 160 } }, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto instance = format().load();
        ASSERT_NE (instance, nullptr);
        // Cutoff 161 Hz, whatever curve the format's host puts on the range.
        auto* cutoff = format().parameter (*instance, "cutoff");
        ASSERT_NE (cutoff, nullptr);
        VectorProcessor reference;
        const auto& ours = *reference.apvts.getParameter ("cutoff");
        float low = 0.0f, high = 1.0f;
        for (int i = 0; i < 40; ++i)
        {
            const float middle = 0.5f * (low + high);
            (format().plainOf (*cutoff, ours, middle) < 161.0 ? low : high) = middle;
        }
        cutoff->setValueNotifyingHost (low);
        format().parameter (*instance, "drive")->setValueNotifyingHost (0.0f);
        format().settle (*instance);
        instance->prepareToPlay (rate, blockSize);

        std::vector<float> out;
        juce::AudioBuffer<float> block (2, blockSize);
        for (int start = 0; start < end; start += blockSize)
        {
            juce::MidiBuffer midi;
            if (start == 0)
            {
                if (row.sustain)
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
                for (int note : chord)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, juce::uint8 { 100 }), 0);
            }
            for (const auto& strike : row.strikes)
                if (const int at = eventAt + strike.offset - start; at >= 0 && at < blockSize)
                    midi.addEvent (juce::MidiMessage::noteOn (1, strike.note, juce::uint8 { 100 }), at);
            block.clear();
            instance->processBlock (block, midi);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }
        instance->releaseResources();

        const auto steps = [&out] (int from, int to) { return largestStep (out, from, to); };
        const float music = steps (eventAt - 24000, eventAt - 240);
        ASSERT_GT (music, 0.0f);
        const int last = eventAt + row.strikes.back().offset;
        const double clickDb = 20.0 * std::log10 (static_cast<double> (steps (eventAt - 120, last + 360) / music));
        std::printf ("%s, %-42s click %+.1f dB\n", format().name, row.name, clickDb);
        EXPECT_LE (clickDb, 6.0) << "a step in the output";
    }
}

INSTANTIATE_TEST_SUITE_P (Vst3, Hosted, ::testing::Values (&vst3), builtBundleName);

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
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0);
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
