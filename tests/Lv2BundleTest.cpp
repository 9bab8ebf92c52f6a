// Sanitized builds leave the LV2 bundle out.
#ifdef RORORA_LV2_BUNDLE

#include "MessageLoop.h"
#include "BadStates.h"
#include "ChildRun.h"
#include "HostedFormat.h"
#include "HostedLv2.h"
#include "plugin/PluginProcessor.h"
#include "TestHelpers.h"

#include <algorithm>
#include <cmath>

using namespace testing_support;

namespace
{
// Chosen once: saved projects name the plug-in by it forever.
const juce::String expectedUri = "https://qiraudio.com/plugins/rorora";

using Run = testing_support::ChildRun;

// Every child command in this file goes through this one call, so all of them share the limit
// passed to runChild.
Run run (const juce::StringArray& command) { return testing_support::runChild (command, 60000); }

juce::Array<juce::File> turtleIn (const juce::File& bundle)
{
    // The search only looks at the bundle's top level, not its subfolders, and the result is
    // sorted so that command lines and loops see the files in a fixed order.
    auto files = bundle.findChildFiles (juce::File::findFiles, false, "*.ttl");
    files.sort();
    return files;
}

// The vocabularies from lv2-dev: the bundles in the system folder that carry Turtle but no code.
juce::Array<juce::File> lv2Schemas()
{
    // Only the bundles directly inside /usr/lib/lv2 are searched. A bundle counts as a vocabulary
    // when its top level has no .so file. If the folder is missing, this returns an empty list and
    // the schema test stops at its size check.
    juce::Array<juce::File> files;
    for (const auto& bundle : juce::File ("/usr/lib/lv2").findChildFiles (juce::File::findDirectories, false, "*.lv2"))
        if (bundle.findChildFiles (juce::File::findFiles, false, "*.so").isEmpty())
            files.addArray (turtleIn (bundle));
    return files;
}

juce::String shortened (const juce::String& text, int lines)
{
    // Trailing whitespace is cut first, so a closing newline does not count as an extra empty
    // line.
    auto all = juce::StringArray::fromLines (text.trimEnd());
    if (all.size() > lines)
    {
        all.removeRange (lines, all.size());
        all.add ("...");
    }
    return all.joinIntoString ("\n");
}

// JUCE's LV2 hosting lists the parameters by URI (<plug-in URI>:<our ID>, with
// a prefix of its own), sorted, after the port that bypasses the plug-in.
juce::AudioProcessorParameter* parameterById (juce::AudioPluginInstance& instance, const char* id)
{
    // The match is on a suffix because the hosting puts its own prefix in front. The suffix
    // includes the full URI and the colon, so "x" matches "<uri>:x" but not "<uri>:max".
    // Parameters that are not hosted ones are skipped.
    for (auto* parameter : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID().endsWith (expectedUri + ":" + id))
                return parameter;
    // Returned when no parameter has this ID.
    return nullptr;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Only channels 0 and 1 are compared, and the sample count comes from a. So b needs at least
    // two channels and as many samples as a. Empty buffers give 0.
    float difference = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return difference;
}

std::map<std::string, float> onlyParameters (std::map<std::string, float> values)
{
    for (auto it = values.begin(); it != values.end();)
    {
        // A key is kept only when markedValues has an entry with the same ID.
        const bool known =
            std::any_of (markedValues.begin(), markedValues.end(), [&] (const auto& marked) { return it->first == marked.first; });
        // erase returns the following element, so the iterator moves forward exactly once either
        // way.
        it = known ? std::next (it) : values.erase (it);
    }
    return values;
}

const HostedFormat lv2 {
    "LV2",
    [] { return qir::host::Lv2BundleHost (builtLv2Bundle).getDescription(); },
    1, // the port that bypasses the plug-in
    [] {
        // The host is shared so the deleter below can capture a copy of it. The host is released
        // only after the instance is deleted and the last copy of the deleter is gone.
        auto host = std::make_shared<qir::host::Lv2BundleHost> (builtLv2Bundle);
        auto made = host->createInstance (48000.0, 512);
        // This uses EXPECT rather than ASSERT because the lambda must still return. A null
        // instance comes back wrapped, and the calling tests check for it.
        EXPECT_NE (made, nullptr) << host->getError();
        // The host outlives its instance: the bundle is reached through it.
        return std::shared_ptr<juce::AudioPluginInstance> (made.release(),
                                                           [host] (juce::AudioPluginInstance* instance) { delete instance; });
    },
    [] (juce::AudioPluginInstance& instance, const juce::String& id) { return parameterById (instance, id.toRawUTF8()); },
    [] (juce::AudioPluginInstance& instance) { return onlyParameters (savedValuesOf (instance)); },
    playOneBlock,
    true,
    false, // hosts list presets by name, in their own order
    // The host shows plain numbers.
    [] (juce::AudioProcessorParameter& hosted, const juce::RangedAudioParameter&, float normalised) {
        // The hosted parameter's text, up to 100 characters, is read as a number. For example,
        // "8000" gives 8000.0. Text that does not start with digits reads as 0.
        return hosted.getText (normalised, 100).getDoubleValue();
    },
    [] (juce::AudioPluginInstance&) {
        // A second, separate host is made from the bundle, so this check does not depend on the
        // instance passed in.
        qir::host::Lv2BundleHost host (builtLv2Bundle);
        EXPECT_TRUE (host.getError().isEmpty()) << host.getError();
        EXPECT_EQ (host.getDescription().fileOrIdentifier, expectedUri);
    },
};
} // namespace

TEST (Lv2Bundle, CarriesOurUriInTheBinaryAndTheTurtle)
{
    // lv2Uri comes from the plug-in build. It is checked against the fixed URI here and against
    // the bundle below.
    EXPECT_EQ (lv2Uri, expectedUri);
    ASSERT_TRUE (builtLv2Bundle.isDirectory()) << builtLv2Bundle.getFullPathName();
    // The bundle must declare exactly one plug-in, and it must be this URI.
    EXPECT_EQ (qir::host::pluginUrisInBundle (builtLv2Bundle), juce::StringArray (expectedUri));

    const auto turtle = turtleIn (builtLv2Bundle);
    ASSERT_GE (turtle.size(), 2);
    bool declaredInstrument = false;
    for (const auto& file : turtle)
    {
        const auto text = file.loadFileAsString();
        EXPECT_FALSE (text.contains ("<QIR RORORA>")) << file.getFileName();
        // Both the URI IRI and the instrument class have to appear in the same file. If they
        // appear only in different files, this stays false.
        declaredInstrument |= text.contains ("<" + expectedUri + ">") && text.contains ("lv2:InstrumentPlugin");
    }
    EXPECT_TRUE (declaredInstrument);

    // The binary names itself to hosts at run time with the same URI.
    const auto binaries = builtLv2Bundle.findChildFiles (juce::File::findFiles, false, "*.so");
    ASSERT_EQ (binaries.size(), 1);
    juce::MemoryBlock binary;
    ASSERT_TRUE (binaries[0].loadFileAsData (binary));
    // The whole binary is copied, including its NUL bytes, so that find searches every byte.
    const std::string bytes (static_cast<const char*> (binary.getData()), binary.getSize());
    // The NUL appended to the search string makes the URI match only as a complete C string, not
    // as the start of a longer one.
    EXPECT_NE (bytes.find (expectedUri.toStdString() + '\0'), std::string::npos);
}

TEST (Lv2Bundle, TurtleValidatesAgainstTheLv2Schemas)
{
    const auto schemas = lv2Schemas();
    // More than ten files are required. An empty or missing system folder fails here, with a hint
    // about the package that provides the schemas.
    ASSERT_GT (schemas.size(), 10) << "the LV2 schemas come with Debian's lv2-dev";
    // The schemas come first and the bundle's files last, all in one sord_validate run, so the
    // bundle's terms are checked against those vocabularies.
    juce::StringArray command { "sord_validate" };
    for (const auto& file : schemas)
        command.add (file.getFullPathName());
    for (const auto& file : turtleIn (builtLv2Bundle))
        command.add (file.getFullPathName());

    const auto result = run (command);
    // Only the first 12 lines are printed. The full output appears only when an expectation fails.
    std::printf ("sord_validate over %d schema files and the bundle:\n%s\n", schemas.size(), shortened (result.output, 12).toRawUTF8());
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.startsWith ("Found 0 errors")) << result.output;
}

TEST (Lv2Bundle, Lv2infoListsAnInstrumentWithItsPortsAndPresets)
{
    // The built bundle's parent folder comes before the system folder, so lv2ls and lv2info find
    // this bundle and can also resolve the system vocabularies.
    const auto path = "LV2_PATH=" + builtLv2Bundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2";
    const auto listed = run ({ "env", path, "lv2ls" });
    // The URI must match a whole line of the listing exactly.
    EXPECT_TRUE (juce::StringArray::fromLines (listed.output).contains (expectedUri)) << listed.output;

    const auto info = run ({ "env", path, "lv2info", expectedUri });
    ASSERT_EQ (info.exitCode, 0) << info.output;
    std::printf ("lv2info (shortened):\n%s\n", shortened (info.output, 8).toRawUTF8());

    const auto text = info.output;
    // Takes the text after the first "<name>:" up to the end of that line, trimmed. If there is no
    // such field, the result is empty.
    auto field = [&text] (const char* name) {
        return text.fromFirstOccurrenceOf (juce::String (name) + ":", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    };
    EXPECT_EQ (field ("Name"), "QIR RORORA");
    EXPECT_EQ (field ("Class"), "Instrument Plugin");
    EXPECT_EQ (field ("Author"), "QIR Audio");
    EXPECT_FALSE (text.contains ("Author Email")) << "no e-mail given, so none listed";
    // The preset section is the text between "Presets:" and "Port 0:". Each expected preset must
    // be a whole line, indented by a tab and nine spaces.
    const auto presets = juce::StringArray::fromLines (
        text.fromFirstOccurrenceOf ("Presets:", false, false).upToFirstOccurrenceOf ("Port 0:", false, false));
    for (const char* preset : { "Orbit Pad", "Saw Corner", "Sub Swirl", "Fast Vector" })
        EXPECT_TRUE (presets.contains ("\t         " + juce::String (preset))) << text;

    // Two audio outputs (left, right) and the control input that carries MIDI and parameter changes.
    const auto ports = juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("\tPort 0:", true, false), "\n", "");
    const auto all = ports.joinIntoString ("\n");
    EXPECT_EQ (all.fromFirstOccurrenceOf ("Symbol:      audio_out_1", false, false).isNotEmpty(), true) << all;
    EXPECT_TRUE (all.contains ("Symbol:      audio_out_2")) << all;
    EXPECT_FALSE (all.contains ("Symbol:      audio_out_3")) << all;
    EXPECT_FALSE (all.contains ("Symbol:      audio_in")) << all;
    // The control input must be an atom input port with symbol "in", named "In", designated as the
    // control port, with exactly this layout.
    EXPECT_TRUE (all.contains ("http://lv2plug.in/ns/ext/atom#AtomPort\n\t\t             http://lv2plug.in/ns/lv2core#InputPort\n"
                               "\t\tSymbol:      in\n\t\tName:        In\n\t\tDesignation: http://lv2plug.in/ns/lv2core#control"))
        << all;
}

// JUCE's LV2 wrapper offers the parameters as LV2 parameters (patch:writable),
// each with its label, range and default; read with sordi.
TEST (Lv2Bundle, TurtleDeclaresTheElevenParameters)
{
    // sordi prints dsp.ttl as N-Triples, one triple per line, so each property can be found with a
    // plain prefix match.
    const auto result = run ({ "sordi", builtLv2Bundle.getChildFile ("dsp.ttl").getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto triples = juce::StringArray::fromLines (result.output);

    // Gives the object of the first triple with this subject and predicate, without its trailing "
    // .". If there is no such triple, the result is empty.
    auto object = [&triples] (const juce::String& subject, const juce::String& predicate) {
        const auto prefix = "<" + subject + "> <" + predicate + "> ";
        for (const auto& line : triples)
            if (line.startsWith (prefix))
                return line.substring (prefix.length()).upToLastOccurrenceOf (" .", false, false);
        return juce::String();
    };
    auto number = [&] (const juce::String& subject, const char* property) {
        const auto literal = object (subject, juce::String ("http://lv2plug.in/ns/lv2core#") + property);
        // A typed literal such as "\"0.5\"^^<type>" loses its leading quote, then gets cut at the
        // next quote, leaving 0.5. A missing property gives NaN, which makes every EXPECT_NEAR
        // below fail.
        return literal.isEmpty() ? std::nan ("") : literal.unquoted().upToFirstOccurrenceOf ("\"", false, false).getDoubleValue();
    };

    struct Expected
    {
        const char* id;
        const char* label;
        double minimum, maximum, defaultValue;
    };
    const Expected expected[] {
        { "x", "X (Saw-Pulse)", 0, 1, 0.5 },    { "y", "Y (Tri-Sub)", 0, 1, 0.5 },       { "orbit", "Orbit", 0, 1, 0.4 },
        { "rate", "Orbit Rate", 0.02, 8, 0.4 }, { "cutoff", "Cutoff", 20, 20000, 8000 }, { "attack", "Attack", 0.001, 5, 0.05 },
        { "decay", "Decay", 0.001, 5, 0.5 },    { "sustain", "Sustain", 0, 1, 0.8 },     { "release", "Release", 0.001, 8, 0.5 },
        { "drive", "Drive", 0, 1, 0.15 },       { "volume", "Volume", -60, 6, -9 },
    };
    // Counts every writable triple on the plug-in. Requiring exactly 11 also rules out extra
    // parameters that are not in the table.
    int writable = 0;
    for (const auto& line : triples)
        writable += line.startsWith ("<" + expectedUri + "> <http://lv2plug.in/ns/ext/patch#writable> ") ? 1 : 0;
    EXPECT_EQ (writable, 11);

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.id);
        const auto subject = expectedUri + ":" + e.id;
        EXPECT_TRUE (triples.contains ("<" + expectedUri + "> <http://lv2plug.in/ns/ext/patch#writable> <" + subject + "> ."));
        EXPECT_EQ (object (subject, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"), "<http://lv2plug.in/ns/lv2core#Parameter>");
        EXPECT_EQ (object (subject, "http://www.w3.org/2000/01/rdf-schema#label"), "\"" + juce::String (e.label) + "\"");
        EXPECT_NEAR (number (subject, "minimum"), e.minimum, 1e-6);
        EXPECT_NEAR (number (subject, "maximum"), e.maximum, 1e-6);
        EXPECT_NEAR (number (subject, "default"), e.defaultValue, 1e-6);
    }
}

// The same MIDI through both formats, each a fresh instance given the same
// settings as a saved state (a project reopened), so both start from rest.
// VST3 carries a pitch bend as a parameter change, which JUCE's VST3 hosting
// applies at the start of its block rather than at its sample, so the notes
// are compared through both formats and the bend against the plug-in itself.
TEST (HostedLv2, RendersWhatTheVst3AndThePlugInItselfRender)
{
    // The configured instance lives only inside the braces, so it is destroyed before the compared
    // instances are loaded.
    juce::MemoryBlock vst3State;
    juce::ValueTree settings;
    {
        auto configured = loadBundle();
        ASSERT_NE (configured, nullptr);
        configured->setCurrentProgram (1); // Saw Corner
        // The message loop turns after the program change and before the block is played and the
        // state is read.
        testing_support::runMessageLoop (200);
        playOneBlock (*configured);
        configured->getStateInformation (vst3State);
        settings = pluginStateOf (*configured);
    }
    // The parameter tree must carry one child for each of the 11 parameters.
    ASSERT_EQ (settings.getNumChildren(), 11);

    auto vst3 = loadBundle();
    HostedLv2 lv2;
    ASSERT_NE (vst3, nullptr);
    ASSERT_NE (lv2.instance, nullptr);
    // The VST3 instance gets its full saved state. The LV2 instance and the direct processor both
    // get only the parameter tree bytes.
    restore (*vst3, vst3State);
    const auto settingsBytes = treeBytes (settings);
    restore (*lv2.instance, lv2StateCarrying (settingsBytes));
    VectorProcessor direct;
    direct.setStateInformation (settingsBytes.getData(), static_cast<int> (settingsBytes.getSize()));

    std::map<std::string, float> vst3Values;
    for (const auto& child : pluginStateOf (*vst3))
        vst3Values[child["id"].toString().toStdString()] = static_cast<float> (child["value"]);
    // x at 0.05 shows that the settings of program 1 were carried over.
    EXPECT_EQ (vst3Values.at ("x"), 0.05f);
    EXPECT_EQ (savedValuesOf (*lv2.instance), vst3Values);

    // 110 × 256 = 28160 samples, which is about 0.587 s at 48 kHz.
    const int blocks = 110, blockSize = 256; // about 0.6 s at 48 kHz
    // Each hosted instance renders twice: first the notes, then the phrase with a pitch bend.
    const auto lv2Notes = renderPhrase (*lv2.instance, blocks, blockSize, false);
    const auto vst3Notes = renderPhrase (*vst3, blocks, blockSize, false);
    const auto lv2Bend = renderPhrase (*lv2.instance, blocks, blockSize, true);
    const auto vst3Bend = renderPhrase (*vst3, blocks, blockSize, true);
    const auto directBend = renderPhrase (direct, blocks, blockSize, true);

    // The peak is taken over both channels of the VST3 note render. Requiring it above 0.05 means
    // the comparison is not between two silences.
    const auto peak =
        std::max (vst3Notes.getMagnitude (0, 0, vst3Notes.getNumSamples()), vst3Notes.getMagnitude (1, 0, vst3Notes.getNumSamples()));
    std::printf ("Over %d samples, peak %.4f: LV2 vs VST3 %.3g; with a pitch bend LV2 vs the plug-in itself %.3g, "
                 "VST3 vs the plug-in itself %.3g\n",
                 lv2Notes.getNumSamples(), static_cast<double> (peak), static_cast<double> (largestDifference (lv2Notes, vst3Notes)),
                 static_cast<double> (largestDifference (lv2Bend, directBend)),
                 static_cast<double> (largestDifference (vst3Bend, directBend)));
    EXPECT_GT (peak, 0.05f);
    EXPECT_LE (largestDifference (lv2Notes, vst3Notes), 1e-6f);
    // VST3 against the direct processor is printed but not checked, because of the block-start
    // bend described above.
    EXPECT_LE (largestDifference (lv2Bend, directBend), 1e-6f);
}

// The processor's bad-input table, handed over as LV2 state.
TEST (HostedLv2, BadStateIsHarmless)
{
    VectorProcessor reference;
    mark (reference);
    juce::MemoryBlock good;
    // good is the reference processor's state after mark. It is the starting point for every bad
    // case.
    reference.getStateInformation (good);

    HostedLv2 lv2;
    ASSERT_NE (lv2.instance, nullptr);
    auto& instance = *lv2.instance;
    restore (instance, lv2StateCarrying (good));
    // The restored LV2 values must equal markedValues to within a relative 1e-6.
    const auto before = onlyParameters (savedValuesOf (instance));
    ASSERT_EQ (before.size(), 11u);
    for (const auto& [id, value] : markedValues)
        ASSERT_NEAR (before.at (id), value, std::abs (value) * 1e-6f) << id;

    // The ranges are taken from the reference's parameters and keyed by parameter ID, to bound the
    // values read back after each bad state.
    std::map<std::string, juce::NormalisableRange<float>> ranges;
    for (auto* parameter : reference.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranges[ranged->getParameterID().toStdString()] = ranged->getNormalisableRange();

    for (const auto& c : badStates (good))
    {
        SCOPED_TRACE (c.name);
        // good is restored before each bad state, so every case starts from the same values no
        // matter what the previous case left.
        restore (instance, lv2StateCarrying (good));
        restore (instance, lv2StateCarrying (c.bytes));
        // Only the parameters: the saved tree also carries back entries it did not know.
        const auto after = onlyParameters (savedValuesOf (instance));
        ASSERT_EQ (after.size(), 11u);
        for (const auto& [id, value] : after)
        {
            ASSERT_TRUE (std::isfinite (value)) << id;
            EXPECT_GE (value, ranges.at (id).start) << id;
            EXPECT_LE (value, ranges.at (id).end) << id;
        }

        // When the case is marked unchanged, the values must still equal those from good.
        // Otherwise the IDs listed in c.expect replace their entries from good.
        auto expected = before;
        if (! c.unchanged)
            for (const auto& [id, value] : c.expect)
                expected[id] = value;
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (after.at (id), value, std::abs (value) * 1e-6f) << id;

        // The instance then plays a note for one 256-sample block, and every output sample must be
        // finite.
        instance.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0);
        buffer.clear();
        instance.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        instance.releaseResources();
    }
}

// Runs the shared Hosted suite with the LV2 format described above.
INSTANTIATE_TEST_SUITE_P (Lv2, Hosted, ::testing::Values (&lv2), builtBundleName);

#endif
