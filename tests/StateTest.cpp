#include "BadStates.h"
#include "TestHelpers.h"
#include "plugin/StateFormat.h"

#include <cmath>
#include <set>

using namespace testing_support;

namespace
{
// Restored values pass through the normalised range, which in single precision
// cannot hit every cutoff exactly: allow a few steps of the grid at 20 kHz.
void expectNearlyEqual (const std::map<std::string, float>& actual, const std::map<std::string, float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, std::abs (value) * 1e-6f) << id;
}

juce::MemoryBlock save (VectorProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// A root with one property "v" whose value is an undefined var declaring a
// payload: JUCE skips the declared bytes, so whatever follows them is the
// child count it reserves storage for.
juce::MemoryBlock undefinedValueThen (std::initializer_list<int> payload, std::initializer_list<int> childCount)
{
    juce::MemoryOutputStream out;
    out.write ("PARAMETERS", 11);
    out.writeCompressedInt (1);
    out.write ("v", 2);
    out.writeCompressedInt (static_cast<int> (payload.size()) + 1);
    out.writeByte (9); // undefined
    for (int byte : payload)
        out.writeByte (static_cast<char> (byte));
    for (int byte : childCount)
        out.writeByte (static_cast<char> (byte));
    return out.getMemoryBlock();
}
} // namespace

// The bounds check must read lengths exactly as JUCE's reader does, or it
// vouches for bytes JUCE then reads differently (found by the state fuzzer:
// a 446-byte state made JUCE reserve 10 GB).
TEST (State, BoundsCheckReadsValuesAsJuceDoes)
{
    const auto hidden = undefinedValueThen ({ 0, 0, 0, 0 }, { 4, 0x33, 0x33, 0x33, 0x33 });
    EXPECT_FALSE (StateFormat::holdsCompleteValueTree (hidden.getData(), hidden.getSize()));

    const auto fine = undefinedValueThen ({ 4, 0xff, 0xff, 0xff, 0x7f }, { 0 });
    EXPECT_TRUE (StateFormat::holdsCompleteValueTree (fine.getData(), fine.getSize()));
    const auto tree = juce::ValueTree::readFromData (fine.getData(), fine.getSize());
    EXPECT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_EQ (tree.getNumChildren(), 0);
}

// The program travels with the state, so the editor names it and JUCE's VST3
// wrapper, which passes a host's program choice on only when it differs,
// leaves the restored values alone; restoring never re-applies the program.
TEST (State, RoundTripRestoresEveryValueAndTheProgramWithoutApplyingIt)
{
    VectorProcessor source;
    source.setCurrentProgram (2);
    mark (source);
    const auto block = save (source);

    VectorProcessor restored;
    restored.setCurrentProgram (1);
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (liveValues (restored), liveValues (source));
    EXPECT_EQ (restored.getCurrentProgram(), 2);

    // Choosing it now is a choice: the program's values replace the edits.
    restored.setCurrentProgram (2);
    EXPECT_TRUE (restored.currentProgramIsIntact());
    EXPECT_EQ (livePlain (restored, "cutoff"), 3000.0f);
    EXPECT_EQ (livePlain (restored, "volume"), livePlain (source, "volume"));
}

// States saved before the program was kept, and programs no host could have
// saved, leave the current program as it is; the values still load.
TEST (State, ProgramAttributeOnlyTakesAValidProgramIndex)
{
    const std::pair<const char*, juce::var> cases[] {
        { "absent", juce::var() },
        { "negative", -1 },
        { "past the end", 4 },
        { "huge", juce::var (juce::int64 (1) << 40) },
        { "text", "2" },
        { "fraction", 2.5 },
        { "not a number", std::nan ("") },
        { "binary", juce::var (juce::MemoryBlock (4)) },
    };
    for (const auto& [name, program] : cases)
    {
        SCOPED_TRACE (name);
        juce::ValueTree root ("PARAMETERS");
        if (! program.isVoid())
            root.setProperty ("program", program, nullptr);
        root.appendChild (paramChild ("x", 0.25), nullptr);
        const auto block = treeBytes (root);

        VectorProcessor processor;
        processor.setCurrentProgram (3);
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (processor.getCurrentProgram(), 3);
        EXPECT_EQ (livePlain (processor, "x"), 0.25f);
    }

    juce::ValueTree valid ("PARAMETERS");
    valid.setProperty ("program", 1, nullptr);
    const auto block = treeBytes (valid);
    VectorProcessor processor;
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (processor.getCurrentProgram(), 1);
}

TEST (State, IsTheParameterTreeInBinaryForm)
{
    VectorProcessor processor;
    juce::MemoryBlock block;
    block.append ("stale bytes that must be replaced", 33);
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const char*> (block.getData());
    ASSERT_GT (block.getSize(), 11u);
    EXPECT_EQ (std::string (bytes, 11), std::string ("PARAMETERS\0", 11));

    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    EXPECT_EQ (tree.getType().toString(), "PARAMETERS");
    ASSERT_EQ (tree.getNumChildren(), 11);
    for (const auto& child : tree)
    {
        EXPECT_EQ (child.getType().toString(), "PARAM");
        const auto id = child["id"].toString();
        EXPECT_EQ (static_cast<float> (child["value"]), livePlain (processor, id.toRawUTF8())) << id;
    }
    // The root's properties: the program the values came from, and the layout's version.
    EXPECT_EQ (tree.getNumProperties(), 2);
    EXPECT_TRUE (tree["program"].isInt());
    EXPECT_EQ (static_cast<int> (tree["program"]), processor.getCurrentProgram());
    EXPECT_TRUE (tree["formatVersion"].isInt());
    EXPECT_EQ (static_cast<int> (tree["formatVersion"]), StateFormat::version);
    EXPECT_EQ (treeBytes (tree), block);
}

TEST (State, PartialStateRestoresOnlyWhatItHolds)
{
    VectorProcessor processor;
    mark (processor);
    auto expected = liveValues (processor);

    const auto block = stateWith ({ paramChild ("cutoff", 500.0), paramChild ("volume", 3.0) });
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    expected["cutoff"] = 500.0f;
    expected["volume"] = 3.0f;
    expectNearlyEqual (liveValues (processor), expected);
}

// Which stored versions this release reads in full, and which it takes for
// a later layout it can read only in part.
TEST (State, VersionDecidesHowMuchIsRead)
{
    const std::pair<juce::var, bool> cases[] {
        { juce::var(), false }, // states from before the version was stored
        { 0, false },
        { StateFormat::version, false },
        { juce::var (juce::int64 (StateFormat::version)), false },
        { StateFormat::version + 1, true },
        { juce::var (juce::int64 (1) << 40), true },
        { -1, true },
        { 1.0, true },
        { "1", true },
        { juce::var (juce::MemoryBlock (4)), true },
    };
    for (const auto& [stored, newer] : cases)
        EXPECT_EQ (StateFormat::isFromNewerVersion (stored), newer) << stored.toString();
}

// A later release's state: the values this one knows load and reach the
// host as any restore's do, the rest keep theirs, the processor says where
// they came from, and the next save is a state of this version holding only
// what it knows.
TEST (State, NewerVersionLoadsWhatThisOneKnowsAndSaysSo)
{
    VectorProcessor processor;
    mark (processor);
    auto expected = liveValues (processor);
    EXPECT_FALSE (processor.restoredFromNewerVersion());

    juce::ValueTree newer ("PARAMETERS");
    newer.setProperty ("formatVersion", StateFormat::version + 1, nullptr);
    newer.setProperty ("program", 2, nullptr);
    for (const auto& child : { paramChild ("cutoff", 900.0), paramChild ("shimmer", 0.3), paramChild ("attack", "fast"),
                               juce::ValueTree ("PARAM").setProperty ("id", "release", nullptr) })
        newer.appendChild (child, nullptr);
    juce::ValueTree modulation ("MODULATION");
    modulation.appendChild (paramChild ("x", 1.0), nullptr);
    newer.appendChild (modulation, nullptr);
    const auto fromNewer = treeBytes (newer);

    struct Listener final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::set<int> changed;
    } host;
    processor.addListener (&host);
    processor.setStateInformation (fromNewer.getData(), static_cast<int> (fromNewer.getSize()));
    processor.removeListener (&host);

    expected["cutoff"] = 900.0f;
    expectNearlyEqual (liveValues (processor), expected);
    EXPECT_EQ (host.changed, std::set<int> { 4 }) << "the host hears of the cutoff, and of nothing else";
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_TRUE (processor.restoredFromNewerVersion());

    const auto saved = save (processor);
    const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    EXPECT_EQ (static_cast<int> (tree["formatVersion"]), StateFormat::version);
    EXPECT_EQ (tree.getNumChildren(), 11);
    EXPECT_FALSE (tree.getChildWithProperty ("id", "shimmer").isValid());
    EXPECT_FALSE (tree.getChildWithName ("MODULATION").isValid());

    // Refused bytes change nothing, the notice included; a state this release
    // reads in full ends it.
    processor.setStateInformation (nullptr, 0);
    EXPECT_TRUE (processor.restoredFromNewerVersion());
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_FALSE (processor.restoredFromNewerVersion());
    expectNearlyEqual (liveValues (processor), expected);
}

// Whatever a host or a damaged project hands over: nothing crashes, nothing
// becomes non-finite or leaves its range, and undecodable bytes change nothing.
TEST (State, BadInputIsHarmless)
{
    VectorProcessor reference;
    mark (reference);
    const auto good = save (reference);

    for (const auto& c : badStates (good))
    {
        SCOPED_TRACE (c.name);
        VectorProcessor processor;
        mark (processor);
        const auto before = liveValues (processor);

        processor.setStateInformation (c.bytes.getData(), static_cast<int> (c.bytes.getSize()));
        const auto after = liveValues (processor);

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto id = ranged->getParameterID().toStdString();
            const auto value = after.at (id);
            ASSERT_TRUE (std::isfinite (value)) << id;
            EXPECT_GE (value, ranged->getNormalisableRange().start) << id;
            EXPECT_LE (value, ranged->getNormalisableRange().end) << id;
        }

        if (c.unchanged)
        {
            EXPECT_EQ (after, before);
        }
        else
        {
            auto expected = before;
            for (const auto& [id, value] : c.expect)
                expected[id] = value;
            expectNearlyEqual (after, expected);
        }

        processor.prepareToPlay (48000.0, 256);
        const auto out = render (processor, 2, 256, noteOn());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));

        // Whatever was accepted saves and restores cleanly again.
        const auto again = save (processor);
        VectorProcessor copy;
        copy.setStateInformation (again.getData(), static_cast<int> (again.getSize()));
        expectNearlyEqual (liveValues (copy), after);
    }
}

// The fuzzer's seeds are real states: each restores every value it holds
// (a later release's, every value this one can read).
TEST (State, FuzzSeedsAreWellFormedStates)
{
    const auto corpus = juce::File (RORORA_SOURCE_DIR).getChildFile ("tests/fuzz/corpus");
    const auto files = corpus.findChildFiles (juce::File::findFiles, false, "*.state");
    ASSERT_GE (files.size(), 5);

    int newerSeeds = 0;
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
        ASSERT_GT (tree.getNumChildren(), 0);

        VectorProcessor processor;
        processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
        const bool newer = StateFormat::isFromNewerVersion (tree["formatVersion"]);
        EXPECT_EQ (processor.restoredFromNewerVersion(), newer);
        newerSeeds += newer ? 1 : 0;
        for (const auto& child : tree)
        {
            // A later release's entries that this one cannot read leave their parameters alone.
            if (newer && (processor.apvts.getParameter (child["id"].toString()) == nullptr || ! child["value"].isDouble()))
                continue;
            EXPECT_NEAR (livePlain (processor, child["id"].toString().toRawUTF8()), static_cast<float> (child["value"]),
                         std::abs (static_cast<float> (child["value"])) * 1e-6f)
                << child["id"].toString();
        }
    }
    EXPECT_GE (newerSeeds, 1) << "a later release's state among the seeds";
}
