// End to end through rorora-render and the built bundle: the tool runs as a
// child process exactly as a user would call it.

#include "HostedBundle.h"
#include "RenderToolRun.h"
#include "plugin/Presets.h"
#include "tools/render/Spectrum.h"

#ifdef RORORA_LV2_BUNDLE
#include "HostedLv2.h"
#endif

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <map>
#include <regex>

#ifdef RORORA_RENDER_TOOL

namespace
{
using namespace render_tool_test;

// A phrase that exercises the tool's whole event path: chord, program change
// part-way through a block, pitch wheel, a controller and a dangling note.
std::vector<Event> testPhrase()
{
    std::vector<Event> events;
    for (int note : { 48, 55, 64 })
    {
        events.push_back ({ 0.0, juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)) });
        events.push_back ({ 0.9, juce::MidiMessage::noteOff (1, note) });
    }
    events.push_back ({ 1.0013, juce::MidiMessage::programChange (1, 2) });
    events.push_back ({ 1.0013, juce::MidiMessage::noteOn (1, 45, static_cast<juce::uint8> (110)) });
    for (int i = 0; i <= 20; ++i)
        events.push_back ({ 1.1 + i * 0.02, juce::MidiMessage::pitchWheel (1, 8192 + i * 300) });
    events.push_back ({ 1.3, juce::MidiMessage::controllerEvent (1, 1, 64) });
    events.push_back ({ 1.8, juce::MidiMessage::noteOff (1, 45) });
    events.push_back ({ 1.9, juce::MidiMessage::noteOn (1, 72, static_cast<juce::uint8> (90)) }); // never released
    return events;
}

// The parameter values inside a VST3 state written by --save-state.
std::map<juce::String, float> vst3SavedValues (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // The file is expected to hold JUCE's binary-wrapped XML. getXmlFromBinary gives a null
    // pointer when the bytes are not in that form, which the next check reports.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), static_cast<int> (bytes.getSize()));
    std::map<juce::String, float> values;
    // A missing or unreadable state records a non-fatal gtest failure and returns an empty map.
    // Later lookups through operator[] then yield 0.0f, so the EXPECT_FLOAT_EQ checks fail instead
    // of the test crashing.
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
    {
        ADD_FAILURE() << file.getFullPathName() << " holds no component state";
        return values;
    }
    juce::MemoryBlock component;
    // The IComponent element's text is base64. Once decoded, it is read as a ValueTree whose
    // children each carry an "id" and a "value" property.
    component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    const auto tree = juce::ValueTree::readFromData (component.getData(), component.getSize());
    // One entry per child. If two children share an id, the later one overwrites the earlier.
    for (const auto& child : tree)
        values[child["id"].toString()] = static_cast<float> (child["value"]);
    return values;
}

// Finds "<label> <number> dBFS" in the tool's output, for example "peak -3.21 dBFS" with label
// "peak" gives -3.21. "-inf" becomes negative infinity. When the label is absent it returns NaN,
// and any EXPECT_NEAR against NaN fails. The label goes into the regex unescaped, so it must hold
// no regex metacharacters.
double summaryNumber (const juce::String& output, const char* label)
{
    std::smatch match;
    const auto text = output.toStdString();
    if (! std::regex_search (text, match, std::regex (std::string (label) + " (-?[0-9.]+|-inf) dBFS")))
        return std::nan ("");
    return match[1] == "-inf" ? -std::numeric_limits<double>::infinity() : std::stod (match[1]);
}

// The VST3 bundle path. The tests that are not parameterised all render through it.
const juce::String bundle = testing_support::builtBundle;

// The render tool through one format's built bundle.
struct RenderFormat
{
    // Path handed to the tool's -b option.
    juce::String bundle;
    // What --list shows: JUCE's LV2 hosting sees plain numbers without units.
    std::vector<const char*> listed;
    // A program with parameters laid over it, in the units this format reads.
    juce::StringArray settings;
    // Reads a file written by --save-state back into a map from parameter id to value. Each format
    // decodes its own state layout.
    std::function<std::map<juce::String, float> (const juce::File&)> savedValues;
};

// The settings load "Sub Swirl" and then override cutoff, release and x in the units VST3 hosting
// reads, kHz and percent. The saved-state test expects 1200 Hz, 0.25 s and 0.3 from them.
const RenderFormat vst3 {
    bundle,
    { "QIR RORORA 0.1.0 by QIR Audio", "Instrument|Synth", "cutoff   Cutoff         20 Hz to 20000 Hz     8000 Hz (8.00 kHz)",
      "volume   Volume         -60 dB to 6 dB        -9 dB (-9.0 dB)", "release  Release        0.001 s to 8 s        0.5 s (500 ms)",
      "0  Orbit Pad", "3  Fast Vector" },
    { "--preset", "Sub Swirl", "--param", "cutoff=1.2kHz", "--param", "release=0.25", "--param", "x=30%" },
    vst3SavedValues,
};

#ifdef RORORA_LV2_BUNDLE
// The same settings as the VST3 entry, written as plain numbers: 1200 for 1.2kHz and 0.3 for 30%.
// Both formats must therefore save identical values.
const RenderFormat lv2 {
    testing_support::builtLv2Bundle.getFullPathName(),
    { "QIR RORORA by QIR Audio (LV2, Instrument Plugin)", "cutoff   Cutoff         20 to 20000", "volume   Volume         -60 to 6",
      "Orbit Pad", "Sub Swirl" },
    { "--preset", "Sub Swirl", "--param", "cutoff=1200", "--param", "release=0.25", "--param", "x=0.3" },
    [] (const juce::File& file) {
        juce::MemoryBlock hostState;
        file.loadFileAsData (hostState);
        // The plug-in's own bytes are taken out of the host-written LV2 state. They are then read
        // with the same id/value ValueTree layout the VST3 path decodes.
        const auto bytes = testing_support::pluginBytesOfLv2State (hostState);
        std::map<juce::String, float> values;
        for (const auto& child : juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()))
            values[child["id"].toString()] = static_cast<float> (child["value"]);
        return values;
    },
};
#endif

// Lets gtest print a parameter as the text after the bundle path's last '.', for example "vst3"
// for a path ending in ".vst3".
void PrintTo (const RenderFormat* format, std::ostream* os) { *os << format->bundle.fromLastOccurrenceOf (".", false, false); }

// Each test body sees one format through GetParam(). The suites below supply a pointer to a static
// RenderFormat, so it outlives every test.
class Render : public ::testing::TestWithParam<const RenderFormat*>
{
protected:
    const RenderFormat& format() const { return *GetParam(); }
};
} // namespace

// Renders the same MIDI file twice into separate WAVs, then compares them byte for byte. Any
// nondeterminism in the tool or plug-in shows up here.
TEST_P (Render, SameMidiTwiceGivesBitIdenticalFiles)
{
    Scratch scratch;
    const auto midi = writeMidi (scratch / "phrase.mid", testPhrase());
    for (const char* name : { "first.wav", "second.wav" })
    {
        // --no-png keeps the run to the WAV alone, which is all this test compares.
        const auto run = runTool ({ midi.getFullPathName(), "-b", format().bundle, "-o", (scratch / name).getFullPathName(), "--no-png" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }
    EXPECT_TRUE ((scratch / "first.wav").hasIdenticalContentTo (scratch / "second.wav"));

    // The length follows the file: last event at 1.9 s, plus the default 2 s tail.
    auto reader = openWav (scratch / "first.wav");
    ASSERT_NE (reader, nullptr);
    // 3.9 s at 48000 Hz is 187200 samples. The test sets no -r, so 48000 is the tool's rate when
    // none is given.
    EXPECT_EQ (reader->lengthInSamples, std::llround (3.9 * 48000.0));
    // The render is stereo.
    EXPECT_EQ (reader->numChannels, 2u);
}

TEST_P (Render, SavedStateRendersLikeTheSettingsItWasSavedFrom)
{
    Scratch scratch;
    const auto midi = writeMidi (scratch / "phrase.mid", testPhrase());
    const auto state = scratch / "sub.state";

    // Both renders here pass the same --bits 32. Only where the settings come from differs between
    // them: the command line first, the saved state second.
    juce::StringArray args { midi.getFullPathName(),
                             "-b",
                             format().bundle,
                             "-o",
                             (scratch / "direct.wav").getFullPathName(),
                             "--no-png",
                             "--bits",
                             "32",
                             "--save-state",
                             state.getFullPathName() };
    // The format's preset and --param arguments go after the fixed options.
    args.addArray (format().settings);
    auto run = runTool (args);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // The state holds the preset with the parameters laid over it.
    auto values = format().savedValues (state);
    EXPECT_FLOAT_EQ (values["cutoff"], 1200.0f);
    EXPECT_FLOAT_EQ (values["release"], 0.25f);
    EXPECT_FLOAT_EQ (values["x"], 0.3f);
    EXPECT_FLOAT_EQ (values["y"], 0.8f);
    EXPECT_FLOAT_EQ (values["rate"], 1.2f);
    EXPECT_FLOAT_EQ (values["volume"], -9.0f);

    // The second run names no preset and no parameters, only --state. Matching bytes show the
    // state restores everything the direct run used.
    run = runTool ({ midi.getFullPathName(), "-b", format().bundle, "-o", (scratch / "restored.wav").getFullPathName(), "--no-png",
                     "--bits", "32", "--state", state.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE ((scratch / "direct.wav").hasIdenticalContentTo (scratch / "restored.wav"));
}

TEST_P (Render, ListsIdentityParametersAndPrograms)
{
    const auto run = runTool ({ "--list", "-b", format().bundle });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Each expected line only has to appear somewhere in the output, not in order or on its own
    // line.
    for (const char* line : format().listed)
        EXPECT_TRUE (run.output.contains (line)) << line << "\n" << run.output;
}

// Every instance is named "built", so test names read like
// Vst3/Render.ListsIdentityParametersAndPrograms/built.
std::string builtBundleName (const ::testing::TestParamInfo<const RenderFormat*>&) { return "built"; }
INSTANTIATE_TEST_SUITE_P (Vst3, Render, ::testing::Values (&vst3), builtBundleName);
#ifdef RORORA_LV2_BUNDLE
// The LV2 instance exists only when the build provides an LV2 bundle.
INSTANTIATE_TEST_SUITE_P (Lv2, Render, ::testing::Values (&lv2), builtBundleName);
#endif

// Each program through the real bundle: its values land (even program 0,
// which is already current when the plug-in starts), and it makes sound.
TEST (RenderTool, EveryPresetAppliesAndRendersFiniteSound)
{
    Scratch scratch;
    const auto midi = writeMidi (scratch / "chord.mid", { { 0.0, juce::MidiMessage::noteOn (1, 57, static_cast<juce::uint8> (100)) },
                                                          { 0.0, juce::MidiMessage::noteOn (1, 64, static_cast<juce::uint8> (100)) },
                                                          { 1.5, juce::MidiMessage::noteOff (1, 57) },
                                                          { 1.5, juce::MidiMessage::noteOff (1, 64) } });
    const auto& presets = Presets::getFactoryPresets();
    // The factory set must hold exactly four programs. The bad-input and program-change tests rely
    // on that count too, for example "the plug-in has 4 programs".
    ASSERT_EQ (presets.size(), 4u);
    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].name);
        // Alternate between the name and the index form.
        const auto choice = i % 2 == 0 ? presets[i].name.toUpperCase() : juce::String (i);
        const auto wav = scratch / "preset.wav";
        // The chord ends at 1.5 s and --tail 1 adds one second. 2.5 s at 48000 Hz is 120000
        // samples, which is 2 * 48000 + 24000.
        const auto run = runTool ({ midi.getFullPathName(), "-b", bundle, "-o", wav.getFullPathName(), "--bits", "32", "--no-png", "--tail",
                                    "1", "--preset", choice, "--save-state", (scratch / "preset.state").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // The bundle here is the VST3 one, so the state is decoded in that format.
        auto values = vst3SavedValues (scratch / "preset.state");
        // Every value the preset defines must arrive in the plug-in, including program 0, the one
        // already current at start.
        for (const auto& [id, value] : presets[i].values)
            EXPECT_FLOAT_EQ (values[id], value) << id;

        const auto audio = readWav (wav);
        ASSERT_EQ (audio.getNumSamples(), 2 * 48000 + 24000);
        bool finite = true;
        double squares = 0.0;
        // Past the first 50 ms, where the output stage settles from rest.
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            for (int s = 2400; s < 72000; ++s)
            {
                const auto sample = static_cast<double> (audio.getSample (channel, s));
                finite = finite && std::isfinite (sample);
                squares += sample * sample;
            }
        EXPECT_TRUE (finite);
        // Mean square over both channels, expressed in dB, which is the RMS level. The divisor
        // assumes two channels. The 1e-30 keeps the logarithm finite on pure silence, where it
        // gives -300 dB.
        const double rmsDb = 10.0 * std::log10 (squares / (2.0 * (72000 - 2400)) + 1e-30);
        EXPECT_GT (rmsDb, -50.0) << "a held two-note chord should be clearly audible";
    }
}

// A program change in the file does what --preset does before the first note.
TEST (RenderTool, ProgramChangeInTheFileMatchesThePresetOption)
{
    Scratch scratch;
    const auto note = juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100));
    // The program change and the note share time 0, with the change listed first.
    const auto withChange =
        writeMidi (scratch / "change.mid",
                   { { 0.0, juce::MidiMessage::programChange (1, 3) }, { 0.0, note }, { 1.0, juce::MidiMessage::noteOff (1, 60) } });
    const auto plain = writeMidi (scratch / "plain.mid", { { 0.0, note }, { 1.0, juce::MidiMessage::noteOff (1, 60) } });

    // Three renders: a takes program 3 from the file, b takes "Fast Vector" from --preset, and c
    // has neither. a must equal b and differ from c.
    auto run = runTool ({ withChange.getFullPathName(), "-b", bundle, "-o", (scratch / "a.wav").getFullPathName(), "--no-png" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    run = runTool (
        { plain.getFullPathName(), "-b", bundle, "-o", (scratch / "b.wav").getFullPathName(), "--no-png", "--preset", "Fast Vector" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    run = runTool ({ plain.getFullPathName(), "-b", bundle, "-o", (scratch / "c.wav").getFullPathName(), "--no-png" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_TRUE ((scratch / "a.wav").hasIdenticalContentTo (scratch / "b.wav"));
    // Without this check, a program change the tool silently dropped would still pass the
    // comparison above whenever program 3 sounded like the default.
    EXPECT_FALSE ((scratch / "a.wav").hasIdenticalContentTo (scratch / "c.wav"));
}

// General MIDI files select programs for other instruments; each one applied
// is said out loud, and --ignore-program-changes keeps the command line's choice.
TEST (RenderTool, ProgramChangesInTheFileAreReportedOrIgnored)
{
    Scratch scratch;
    const auto note = juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100));
    // Three changes on three channels. Program 3 on channel 2 is applied even though the note
    // plays on channel 1. Program 26 lies past the four programs and only draws a warning. Program
    // 1 on channel 1 at 0.5 s is applied mid-note.
    const auto withChanges = writeMidi (scratch / "gm.mid", { { 0.0, juce::MidiMessage::programChange (2, 3) },
                                                              { 0.0, juce::MidiMessage::programChange (3, 26) },
                                                              { 0.0, note },
                                                              { 0.5, juce::MidiMessage::programChange (1, 1) },
                                                              { 1.0, juce::MidiMessage::noteOff (1, 60) } });
    const auto plain = writeMidi (scratch / "plain.mid", { { 0.0, note }, { 1.0, juce::MidiMessage::noteOff (1, 60) } });
    // EXPECT_EQ rather than ASSERT_EQ, since gtest's fatal assertions only compile in functions
    // returning void and this lambda returns the output. Every render starts from "Sub Swirl".
    auto render = [&] (const juce::File& midi, const char* wav, const juce::StringArray& extra) {
        juce::StringArray args {
            midi.getFullPathName(), "-b", bundle, "-o", (scratch / wav).getFullPathName(), "--no-png", "--preset", "Sub Swirl"
        };
        args.addArray (extra);
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return run.output;
    };

    const auto reported = render (withChanges, "applied.wav", { "--param", "cutoff=1.2kHz" });
    for (const char* line : { "rorora-render: gm.mid switched to program 3 \"Fast Vector\" at 0.000 s (channel 2), "
                              "overriding --preset \"Sub Swirl\", --param cutoff=1.2kHz\n",
                              "rorora-render: gm.mid switched to program 1 \"Saw Corner\" at 0.500 s (channel 1), overriding",
                              "rorora-render: --ignore-program-changes keeps the command line's settings instead",
                              "rorora-render: warning: program change to 26 ignored: the plug-in has 4 programs" })
        EXPECT_TRUE (reported.contains (line)) << line << "\n" << reported;
    // Counts lines mentioning a switch. Programs 3 and 1 give two; the warning for 26 has
    // different wording and is not counted.
    int applied = 0;
    for (const auto& line : juce::StringArray::fromLines (reported))
        applied += line.contains ("switched to program") ? 1 : 0;
    EXPECT_EQ (applied, 2) << "once per applied change\n" << reported;

    const auto ignored = render (withChanges, "ignored.wav", { "--ignore-program-changes" });
    // With the flag, no line about programs appears at all, not even the warning for program 26.
    EXPECT_FALSE (ignored.contains ("program")) << ignored;
    render (plain, "plain.wav", {});
    // Ignoring the changes must leave exactly the plain "Sub Swirl" render. Applying them must
    // give something else.
    EXPECT_TRUE ((scratch / "ignored.wav").hasIdenticalContentTo (scratch / "plain.wav"));
    EXPECT_FALSE ((scratch / "applied.wav").hasIdenticalContentTo (scratch / "plain.wav"));
}

// Several files at once: each output is byte for byte what rendering that file
// alone gives, and a file that fails is named while the others still finish.
TEST (RenderTool, BatchRendersEachFileAsAloneAndReportsTheOnesThatFail)
{
    Scratch scratch;
    auto phrase = testPhrase();
    const auto first = writeMidi (scratch / "first.mid", phrase);
    // The second file is the first plus a program change and a note at 2.2 s. Its output therefore
    // differs, and it reports a switch.
    phrase.push_back ({ 2.2, juce::MidiMessage::programChange (1, 3) });
    phrase.push_back ({ 2.2, juce::MidiMessage::noteOn (1, 50, static_cast<juce::uint8> (70)) });
    const auto second = writeMidi (scratch / "second.mid", phrase);
    const auto third = writeMidi (scratch / "third.mid", { { 0.3, juce::MidiMessage::noteOn (1, 40, static_cast<juce::uint8> (127)) },
                                                           { 0.7, juce::MidiMessage::noteOff (1, 40) } });
    (scratch / "broken.mid").replaceWithText ("this is not MIDI");
    // Options every render in this test shares: bundle, preset, one parameter and a 44100 Hz rate.
    // The batch and single runs below are then comparable byte for byte.
    const auto settings = juce::StringArray { "-b", bundle, "--preset", "Saw Corner", "--param", "release=0.3", "-r", "44100" };

    auto batch = settings;
    // Two workers over four inputs, with the broken file placed among the good ones.
    batch.addArray ({ "--output-dir", (scratch / "out").getFullPathName(), "-j", "2", first.getFullPathName(),
                      (scratch / "broken.mid").getFullPathName(), second.getFullPathName(), third.getFullPathName() });
    const auto run = runTool (batch);
    // Exit code 1 once any file in the batch fails, even though the other three rendered.
    EXPECT_EQ (run.exitCode, 1) << run.output;
    // "[4/4] " shows the progress count reaching every input, the failed one included.
    for (const char* text : { "broken.mid failed: ", "is not a Standard MIDI File", "1 of 4 files failed: broken.mid",
                              "second.mid switched to program 3", "[4/4] " })
        EXPECT_TRUE (run.output.contains (text)) << text << "\n" << run.output;
    // Nothing of the broken file's, no temporary file of anyone's.
    const juce::StringArray expected { "broken.mid",     "first.mid",      "out",           "out/first.png", "out/first.wav",
                                       "out/second.png", "out/second.wav", "out/third.png", "out/third.wav", "second.mid",
                                       "third.mid" };
    EXPECT_EQ (scratch.names(), expected) << scratch.names().joinIntoString (", ");

    (scratch / "alone").createDirectory();
    for (const char* name : { "first", "second", "third" })
    {
        SCOPED_TRACE (name);
        auto alone = settings;
        const auto wav = scratch.folder.getChildFile ("alone").getChildFile (juce::String (name) + ".wav");
        // getSiblingFile turns first.mid's path into the same folder's first.mid, second.mid or
        // third.mid.
        alone.addArray (
            { (scratch / "first.mid").getSiblingFile (juce::String (name) + ".mid").getFullPathName(), "-o", wav.getFullPathName() });
        const auto single = runTool (alone);
        ASSERT_EQ (single.exitCode, 0) << single.output;
        const auto batched = scratch.folder.getChildFile ("out").getChildFile (juce::String (name) + ".wav");
        // Both the WAV and its PNG must match the ones rendered alone. Running two workers must
        // not change any output.
        EXPECT_TRUE (batched.hasIdenticalContentTo (wav));
        EXPECT_TRUE (batched.withFileExtension ("png").hasIdenticalContentTo (wav.withFileExtension ("png")));
    }

    // All good: exit 0, and again with one worker.
    auto good = settings;
    // -d stands where --output-dir stood in the batch above. This time only good files are given
    // and a single worker renders them.
    good.addArray ({ "-d", (scratch / "again").getFullPathName(), "-j", "1", first.getFullPathName(), third.getFullPathName() });
    const auto again = runTool (good);
    EXPECT_EQ (again.exitCode, 0) << again.output;
    EXPECT_TRUE (again.output.contains ("2 of 2 files rendered into")) << again.output;
    // third.wav from the one-worker batch must equal the one rendered alone earlier.
    EXPECT_TRUE ((scratch / "again").getChildFile ("third.wav").hasIdenticalContentTo ((scratch / "alone").getChildFile ("third.wav")));
}

// The strongest partial in 100-400 Hz, refined between bins.
double dominantHz (const juce::AudioBuffer<float>& audio, int from, double sampleRate)
{
    // A 2^15 = 32768-point transform of channel 0 from sample 'from' on, with a Hann window
    // applied. Past the end of the buffer, the input stays zero.
    constexpr int order = 15, size = 1 << order;
    // A real transform of 32768 samples yields 16385 magnitude bins, from DC up to Nyquist.
    std::vector<float> windowed (size, 0.0f), data (size / 2 + 1);
    for (int i = 0; i < size && from + i < audio.getNumSamples(); ++i)
        windowed[static_cast<size_t> (i)] =
            audio.getSample (0, from + i) * static_cast<float> (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));
    render::MagnitudeSpectrum (order).perform (windowed.data(), data.data());
    // At 48000 Hz each bin is about 1.465 Hz wide.
    const double binHz = sampleRate / size;
    // The search starts at bin 68 (100 Hz) and stops before bin 273 (400 Hz), keeping the first
    // bin with the largest magnitude.
    int best = static_cast<int> (100.0 / binHz);
    for (int bin = best; bin < static_cast<int> (400.0 / binHz); ++bin)
        if (data[static_cast<size_t> (bin)] > data[static_cast<size_t> (best)])
            best = bin;
    const auto at = [&] (int bin) { return static_cast<double> (data[static_cast<size_t> (bin)]); };
    // A parabola through the peak bin and its two neighbours gives a fractional offset. For
    // magnitudes 1, 3, 2 the offset is 0.5 * (1 - 2) / (1 - 6 + 2) = 0.167 of a bin toward the
    // higher neighbour.
    const double offset = 0.5 * (at (best - 1) - at (best + 1)) / (at (best - 1) - 2.0 * at (best) + at (best + 1));
    return (best + offset) * binHz;
}

// The pitch wheel travels through the host's VST3 event path and bends by up
// to two semitones either way.
TEST (RenderTool, PitchWheelInTheFileBendsTheNote)
{
    struct Case
    {
        int wheel;
        double expectedHz;
    };
    // Note 57 sounds at 220 Hz unbent. 16383 sits 8191 steps above centre, giving 1.99976
    // semitones and about 246.9 Hz. 0 is a full 8192 steps below, giving two semitones down and
    // about 196.0 Hz.
    const Case cases[] { { 8192, 220.0 },
                         { 16383, 220.0 * std::exp2 (2.0 * 8191.0 / 8192.0 / 12.0) },
                         { 0, 220.0 * std::exp2 (-2.0 / 12.0) } };

    Scratch scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wheel);
        // The wheel is sent 10 ms before the note, so the note starts already bent.
        const auto midi = writeMidi (scratch / "bend.mid", { { 0.0, juce::MidiMessage::pitchWheel (1, c.wheel) },
                                                             { 0.01, juce::MidiMessage::noteOn (1, 57, static_cast<juce::uint8> (100)) },
                                                             { 1.5, juce::MidiMessage::noteOff (1, 57) } });
        const auto wav = scratch / "bend.wav";
        // One steady corner and a low cutoff leave the fundamental on top.
        const auto run = runTool ({ midi.getFullPathName(), "-b", bundle, "-o", wav.getFullPathName(), "--bits", "32", "--no-png", "--tail",
                                    "0", "--param", "orbit=0", "--param", "x=0", "--param", "y=0", "--param", "cutoff=400" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // Analysis begins at 0.2 s. Its 32768 samples reach about 0.88 s, still inside the 1.5 s
        // note. The 1 Hz tolerance is roughly two thirds of a bin.
        EXPECT_NEAR (dominantHz (readWav (wav), 9600, 48000.0), c.expectedHz, 1.0);
    }
}

// The summary line reports what the file holds, whatever the sample format.
TEST (RenderTool, SummaryMatchesTheFileInEveryFormat)
{
    struct Case
    {
        const char* bits;
        double sampleRate;
        bool isFloat;
    };
    // One case per bit depth, each at its own sample rate. Only 32 bits is written as floating
    // point.
    const Case cases[] { { "16", 44100.0, false }, { "24", 48000.0, false }, { "32", 96000.0, true } };

    Scratch scratch;
    const auto midi = writeMidi (scratch / "phrase.mid", testPhrase());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits);
        const auto wav = scratch / "summary.wav";
        // The block size of 100 samples differs from what the other tests run with. The 0.5 s tail
        // gives this test's expected length.
        const auto run = runTool ({ midi.getFullPathName(), "-b", bundle, "-o", wav.getFullPathName(), "--bits", c.bits, "-r",
                                    juce::String (c.sampleRate), "--block-size", "100", "--tail", "0.5" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_FALSE (run.output.contains ("Rendering [")) << "no progress bar when stderr is not a terminal";

        auto reader = openWav (wav);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, static_cast<unsigned int> (juce::String (c.bits).getIntValue()));
        EXPECT_EQ (reader->usesFloatingPointData, c.isFloat);
        EXPECT_EQ (reader->sampleRate, c.sampleRate);
        // The phrase's last event at 1.9 s plus the 0.5 s tail gives 2.4 s, for example 105840
        // samples at 44100 Hz.
        EXPECT_EQ (reader->lengthInSamples, std::llround (2.4 * c.sampleRate));

        const auto audio = readWav (wav);
        float peak = 0.0f;
        double squares = 0.0;
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        {
            // The peak is the largest magnitude over both channels. The RMS pools every sample of
            // both channels.
            peak = std::max (peak, audio.getMagnitude (channel, 0, audio.getNumSamples()));
            for (int s = 0; s < audio.getNumSamples(); ++s)
                squares += std::pow (static_cast<double> (audio.getSample (channel, s)), 2.0);
        }
        const double rms = std::sqrt (squares / (audio.getNumSamples() * audio.getNumChannels()));
        // A positive peak keeps the logarithms below finite.
        ASSERT_GT (peak, 0.0f);
        // Levels are derived from the WAV as written, so the tool's summary must describe the
        // quantised file, not its internal buffer. The tolerance is 0.006 dB.
        EXPECT_NEAR (summaryNumber (run.output, "peak"), 20.0 * std::log10 (static_cast<double> (peak)), 0.006) << run.output;
        EXPECT_NEAR (summaryNumber (run.output, "RMS"), 20.0 * std::log10 (rms), 0.006) << run.output;
        EXPECT_TRUE (run.output.contains ("2.40 s")) << run.output;
        EXPECT_TRUE (run.output.contains ("x realtime")) << run.output;

        // The picture sits next to the WAV and is a real image of a fixed size.
        const auto image = juce::ImageFileFormat::loadFrom (wav.withFileExtension ("png"));
        EXPECT_EQ (image.getWidth(), 1200);
        EXPECT_EQ (image.getHeight(), 600);
    }

    // --progress forces the bar even though stderr is captured here, and it must reach 100%.
    const auto run =
        runTool ({ midi.getFullPathName(), "-b", bundle, "-o", (scratch / "bar.wav").getFullPathName(), "--no-png", "--progress" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("100%")) << run.output;
    // --no-png must leave no PNG beside bar.wav.
    EXPECT_FALSE ((scratch / "bar.png").exists());
}

// Bad input: a clear message, a non-zero exit, and not a single file left behind.
TEST (RenderTool, BadInputFailsCleanlyAndLeavesNoFiles)
{
    Scratch scratch;
    const auto midi = writeMidi (scratch / "ok.mid", testPhrase()).getFullPathName();
    (scratch / "garbage.mid").replaceWithText ("this is not MIDI");
    // The lone note starts at 90000 s, past the 86400 s limit the case below expects.
    writeMidi (scratch / "long.mid", { { 90000.0, juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)) } });
    (scratch / "garbage.state").replaceWithText ("nor is this a state");
    (scratch / "notes.txt").replaceWithText ("a plain file");
    (scratch / "Empty.vst3").createDirectory();
    // A snapshot of the fixtures. After every case the folder must hold exactly these names.
    const auto fixtures = scratch.names();
    const auto out = (scratch / "out.wav").getFullPathName();

    struct Case
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    // Exit code 1 in this table marks inputs that cannot be found, read or written. Exit code 2
    // marks options and values the tool rejects before rendering.
    const Case cases[] {
        { "missing bundle", { midi, "-o", out, "-b", (scratch / "Missing.vst3").getFullPathName() }, 1, "no VST3 bundle at" },
        { "folder that holds no plug-in",
          { midi, "-o", out, "-b", (scratch / "Empty.vst3").getFullPathName() },
          1,
          "is not a loadable VST3 bundle" },
        { "plain file as bundle", { midi, "-o", out, "-b", (scratch / "notes.txt").getFullPathName() }, 1, "is not a VST3 bundle" },
        { "MIDI that does not parse",
          { (scratch / "garbage.mid").getFullPathName(), "-o", out, "-b", bundle },
          1,
          "is not a Standard MIDI File" },
        { "MIDI file that would play for over a day",
          { (scratch / "long.mid").getFullPathName(), "-o", out, "-b", bundle },
          1,
          "the limit is 86400 s (24 hours)" },
        { "missing MIDI file", { (scratch / "none.mid").getFullPathName(), "-o", out, "-b", bundle }, 1, "no MIDI file at" },
        { "unknown preset",
          { midi, "-o", out, "-b", bundle, "--preset", "Moon Pad" },
          2,
          "unknown preset 'Moon Pad'; the presets are 0 \"Orbit Pad\", 1 \"Saw Corner\"" },
        { "preset index past the end", { midi, "-o", out, "-b", bundle, "--preset", "4" }, 2, "unknown preset '4'" },
        { "unknown parameter",
          { midi, "-o", out, "-b", bundle, "--param", "wobble=1" },
          2,
          "unknown parameter 'wobble'; the parameters are x, y, orbit" },
        { "value above the range",
          { midi, "-o", out, "-b", bundle, "--param", "cutoff=30000" },
          2,
          "cutoff=30000 is out of range: cutoff goes from 20 Hz to 20000 Hz" },
        { "value below the range", { midi, "-o", out, "-b", bundle, "--param", "volume=-61dB" }, 2, "volume goes from -60 dB to 6 dB" },
        { "fraction given as a percentage past 100", { midi, "-o", out, "-b", bundle, "--param", "x=120%" }, 2, "x goes from 0 to 1" },
        { "value in the wrong unit", { midi, "-o", out, "-b", bundle, "--param", "attack=3kHz" }, 2, "attack is set in s" },
        { "value that is not a number", { midi, "-o", out, "-b", bundle, "--param", "x=loud" }, 2, "'loud' is not a value for x" },
        { "parameter without a value", { midi, "-o", out, "-b", bundle, "--param", "cutoff" }, 2, "--param wants ID=VALUE" },
        { "damaged state file",
          { midi, "-o", out, "-b", bundle, "--state", (scratch / "garbage.state").getFullPathName() },
          1,
          "is not a state saved by rorora-render" },
        { "missing state file",
          { midi, "-o", out, "-b", bundle, "--state", (scratch / "none.state").getFullPathName() },
          1,
          "no state file at" },
        { "output folder that does not exist",
          { midi, "-b", bundle, "-o", (scratch / "nowhere/out.wav").getFullPathName() },
          1,
          "does not exist" },
        { "output below a plain file",
          { midi, "-b", bundle, "-o", (scratch / "notes.txt/out.wav").getFullPathName() },
          1,
          "is a file, not a folder" },
        { "state target that cannot be written",
          { midi, "-o", out, "-b", bundle, "--save-state", (scratch / "nowhere/s.state").getFullPathName() },
          1,
          "does not exist" },
        { "output that is not a WAV",
          { midi, "-b", bundle, "-o", (scratch / "out.mp3").getFullPathName() },
          2,
          "output must be a .wav file" },
        { "bit depth", { midi, "-o", out, "-b", bundle, "--bits", "20" }, 2, "bit depth must be 16, 24 or 32" },
        { "sample rate", { midi, "-o", out, "-b", bundle, "-r", "44.1k" }, 2, "sample rate must be a number from 8000" },
        { "block size", { midi, "-o", out, "-b", bundle, "--block-size", "0" }, 2, "block size must be a whole number" },
        { "negative tail", { midi, "-o", out, "-b", bundle, "--tail", "-1" }, 2, "tail must be from 0 to 600 seconds" },
        { "unknown option", { midi, "-o", out, "-b", bundle, "--loud" }, 2, "unknown option --loud" },
        { "option without its value", { midi, "-b", bundle, "-o" }, 2, "option -o needs a value" },
        { "two MIDI files", { midi, midi, "-o", out, "-b", bundle }, 2, "only one MIDI file without --output-dir" },
        { "both an output and an output folder",
          { midi, "-o", out, "-d", (scratch / "renders").getFullPathName(), "-b", bundle },
          2,
          "give one of them" },
        { "two inputs for one output name",
          { midi, (scratch / "nowhere/ok.mid").getFullPathName(), "-b", bundle, "--output-dir", (scratch / "renders").getFullPathName() },
          2,
          "would both be written to" },
        { "no workers",
          { midi, "-b", bundle, "-d", (scratch / "renders").getFullPathName(), "-j", "0" },
          2,
          "jobs must be a whole number from 1 to 64" },
        { "share past the count",
          { midi, "-b", bundle, "-d", (scratch / "renders").getFullPathName(), "--shard", "4/3" },
          2,
          "--shard wants K/N with whole numbers 1 <= K <= N" },
        { "share zero", { midi, "-b", bundle, "-d", (scratch / "renders").getFullPathName(), "--shard", "0/3" }, 2, "--shard wants K/N" },
        { "share without a count",
          { midi, "-b", bundle, "-d", (scratch / "renders").getFullPathName(), "--shard", "2" },
          2,
          "--shard wants K/N" },
        { "share of a single render",
          { midi, "-o", out, "-b", bundle, "--shard", "1/2" },
          2,
          "--shard splits the files of an --output-dir batch" },
        { "report in a folder that does not exist",
          { midi, "-o", out, "-b", bundle, "--report", (scratch / "nowhere/r.jsonl").getFullPathName() },
          1,
          "cannot write the report" },
        { "output folder that is a file",
          { midi, "-b", bundle, "-d", (scratch / "notes.txt").getFullPathName() },
          1,
          "is a file, not a folder" },
        { "bad setting for a batch",
          { midi, "-b", bundle, "-d", (scratch / "renders").getFullPathName(), "--param", "x=2" },
          2,
          "x goes from 0 to 1" },
        { "batch from a missing bundle",
          { midi, "-d", (scratch / "renders").getFullPathName(), "-b", (scratch / "Missing.vst3").getFullPathName() },
          1,
          "no VST3 bundle at" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runTool (c.args);
        // A run that fails without the expected code, prefix or message does not stop the loop.
        // Each case is reported under its SCOPED_TRACE label.
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.startsWith ("rorora-render: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // Comparing the whole listing catches any partial output, state file, report or folder a
        // failing run created.
        EXPECT_EQ (scratch.names(), fixtures) << "left behind: " << scratch.names().joinIntoString (", ");
    }
}

#endif
