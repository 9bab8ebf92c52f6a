/*
 * Checks the factory preset table and how VectorProcessor applies its programs. The table must
 * list its names and values in program order. A program change writes only the values the program
 * lists, ignores indices outside the table, and applies the program again when it is re-picked.
 * The tests also cover when the current program counts as intact, and what the host hears.
 * ChangeCounter is attached around one program change and detached before the checks, so it counts
 * only the notifications that change caused.
 */
#include "TestHelpers.h"
#include "plugin/Presets.h"

#include <set>

using namespace testing_support;

TEST (Presets, FactoryTableInProgramOrder)
{
    const auto& presets = Presets::getFactoryPresets();
    // Both calls give the same address, so the table is one shared object rather than rebuilt per
    // call.
    EXPECT_EQ (&presets, &Presets::getFactoryPresets());

    // Each entry gives a program's listed values in table order and, separately, the parameters
    // that program leaves alone.
    struct Expected
    {
        const char* name;
        std::vector<std::pair<const char*, float>> values;
        std::set<std::string> untouched;
    };
    const Expected expected[] {
        { "Orbit Pad",
          { { "x", 0.5f }, { "y", 0.5f }, { "orbit", 0.6f }, { "rate", 0.3f }, { "attack", 0.5f }, { "release", 1.5f } },
          { "cutoff", "decay", "sustain", "drive", "volume" } },
        { "Saw Corner",
          { { "x", 0.05f }, { "y", 0.05f }, { "orbit", 0.15f }, { "drive", 0.25f } },
          { "rate", "cutoff", "attack", "decay", "sustain", "release", "volume" } },
        { "Sub Swirl",
          { { "x", 0.8f }, { "y", 0.8f }, { "orbit", 0.5f }, { "rate", 1.2f }, { "cutoff", 3000.0f } },
          { "attack", "decay", "sustain", "release", "drive", "volume" } },
        { "Fast Vector",
          { { "x", 0.5f }, { "y", 0.5f }, { "orbit", 0.9f }, { "rate", 6.0f } },
          { "cutoff", "attack", "decay", "sustain", "release", "drive", "volume" } },
    };

    // ASSERT rather than EXPECT, so the loop never indexes expected past its four entries.
    ASSERT_EQ (presets.size(), std::size (expected));
    // Used only for its parameter count: Orbit Pad lists 6 values and leaves 5 alone, so the
    // processor must have 11 parameters.
    VectorProcessor processor;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (presets[i].name, expected[i].name);
        // Stops this program's checks before values[v] could run past the shorter list.
        ASSERT_EQ (presets[i].values.size(), expected[i].values.size());
        for (size_t v = 0; v < presets[i].values.size(); ++v)
        {
            EXPECT_EQ (presets[i].values[v].first, expected[i].values[v].first);
            // Exact float equality: the table must hold each number as written, with no conversion
            // on the way.
            EXPECT_EQ (presets[i].values[v].second, expected[i].values[v].second);
        }
        // Listed and untouched together name every parameter exactly once.
        std::set<std::string> named (expected[i].untouched);
        for (const auto& [id, value] : presets[i].values)
            EXPECT_TRUE (named.insert (id.toStdString()).second) << id;
        EXPECT_EQ (named.size(), static_cast<size_t> (processor.getParameters().size()));
    }
}

namespace
{
// Counts host notifications, to see that a program writes every value it lists.
struct ChangeCounter final : juce::AudioProcessorListener
{
    // operator[] starts an unseen index at 0, so the first change of a parameter counts as 1.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only notifications flagged programChanged are counted; other processor-changed calls are
        // ignored.
        programChanges += details.programChanged ? 1 : 0;
    }
    std::map<int, int> changes;
    int programChanges = 0;
};
} // namespace

TEST (Programs, ApplyListedValuesAndLeaveTheRestAlone)
{
    VectorProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 4);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // Program 0 last: it is current from the start, and a current program changes nothing.
    const auto& presets = Presets::getFactoryPresets();
    // For program 2, expected is the previous values with x, y, orbit, rate and cutoff overwritten
    // and everything else unchanged.
    for (int program : { 1, 2, 3, 0 })
    {
        SCOPED_TRACE (program);
        mark (processor);
        const auto before = liveValues (processor);
        processor.setCurrentProgram (program);
        EXPECT_EQ (processor.getCurrentProgram(), program);
        EXPECT_EQ (processor.getProgramName (program), presets[static_cast<size_t> (program)].name);

        // Every parameter the program does not list must still hold what it had after mark.
        auto expected = before;
        for (const auto& [id, value] : presets[static_cast<size_t> (program)].values)
            expected[id.toStdString()] = value;
        EXPECT_EQ (liveValues (processor), expected);
    }
}

// Sub Swirl sets cutoff 3000 and rate 1.2, and Saw Corner lists neither, so both survive while x
// takes Saw Corner's 0.05.
TEST (Programs, SawCornerAfterSubSwirlKeepsCutoffAndRate)
{
    VectorProcessor processor;
    processor.setCurrentProgram (2);
    processor.setCurrentProgram (1);
    EXPECT_EQ (livePlain (processor, "cutoff"), 3000.0f);
    EXPECT_EQ (livePlain (processor, "rate"), 1.2f);
    EXPECT_EQ (livePlain (processor, "x"), 0.05f);
}

TEST (Programs, OutOfRangeIndicesChangeNothing)
{
    VectorProcessor processor;
    // Starting from 3 rather than 0 means that any fall back to the first program would show.
    processor.setCurrentProgram (3);
    mark (processor);
    const auto before = liveValues (processor);

    // Includes int's extremes, so the bounds check must hold without arithmetic on the index.
    for (int index : { -1, 4, 100, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 3) << index;
        EXPECT_EQ (processor.getProgramName (index), "") << index;
    }
    EXPECT_EQ (liveValues (processor), before);

    // Neither a valid nor an invalid index renames a program: names come from the table.
    processor.changeProgramName (0, "Renamed");
    processor.changeProgramName (-1, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "Orbit Pad");
}

// Re-picking the program is how a musician drops the edits made since.
TEST (Programs, SelectingTheCurrentProgramAgainAppliesItAgain)
{
    for (const bool fromEditor : { false, true })
    {
        SCOPED_TRACE (fromEditor ? "editor" : "host");
        VectorProcessor processor;
        ChangeCounter counter;
        processor.addListener (&counter);
        processor.setCurrentProgram (3);
        EXPECT_TRUE (processor.currentProgramIsIntact());
        setPlain (processor, "orbit", 0.2f);   // a knob moved since
        setPlain (processor, "volume", -9.0f); // one the program does not set
        EXPECT_FALSE (processor.currentProgramIsIntact());
        // Reset after the setup edits, so only the re-selection is counted.
        counter = {};
        if (fromEditor)
            processor.chooseProgram (3);
        else
            processor.setCurrentProgram (3);
        processor.removeListener (&counter);

        EXPECT_EQ (livePlain (processor, "orbit"), 0.9f);
        // NEAR because volume goes through the parameter's normalised range; the program does not
        // list it, so the edit stays.
        EXPECT_NEAR (livePlain (processor, "volume"), -9.0f, 1e-4f);
        EXPECT_TRUE (processor.currentProgramIsIntact());
        // Re-selecting reports one program change and writes orbit exactly once, even though it is
        // already the current program.
        EXPECT_EQ (counter.programChanges, 1);
        EXPECT_EQ (counter.changes[processor.apvts.getParameter ("orbit")->getParameterIndex()], 1);
    }
}

// Intact means: every value the current program lists is what it sets, up to
// a rounding step from a host's doubles or a saved plain number.
TEST (Programs, IntactFollowsTheListedValuesOnly)
{
    VectorProcessor fresh;
    EXPECT_EQ (fresh.getCurrentProgram(), 0);
    // A new processor's current program is 0, but it starts from parameter defaults rather than
    // Orbit Pad's values.
    EXPECT_FALSE (fresh.currentProgramIsIntact()) << "the defaults are not Orbit Pad's values";

    for (int program = 0; program < fresh.getNumPrograms(); ++program)
    {
        SCOPED_TRACE (program);
        VectorProcessor processor;
        mark (processor);
        processor.setCurrentProgram (program);
        EXPECT_TRUE (processor.currentProgramIsIntact());

        // Through a state: plain numbers saved and read back.
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        VectorProcessor restored;
        // The restored processor reads back plain numbers only, and must still judge the program
        // intact.
        restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        EXPECT_TRUE (restored.currentProgramIsIntact());

        // Through a host's double-precision normalised values.
        for (const auto& [id, value] : Presets::getFactoryPresets()[static_cast<size_t> (program)].values)
        {
            auto* parameter = processor.apvts.getParameter (id);
            // Writes each listed normalised value back after a float to double to float round
            // trip, as a host would send it.
            parameter->setValueNotifyingHost (static_cast<float> (static_cast<double> (parameter->getValue())));
        }
        EXPECT_TRUE (processor.currentProgramIsIntact());

        // One listed value a small knob step away.
        const auto& [firstId, firstValue] = Presets::getFactoryPresets()[static_cast<size_t> (program)].values.front();
        auto* first = processor.apvts.getParameter (firstId);
        // A 0.001 normalised step on one listed value is enough to make the program no longer
        // intact.
        first->setValueNotifyingHost (first->getValue() + 0.001f);
        EXPECT_FALSE (processor.currentProgramIsIntact());
    }
}

// Outside a VST3 host (and in the editor everywhere) the values go out as
// ordinary parameter changes; either way the host hears the program changed.
TEST (Programs, AProgramChangeTellsTheHostOnceAndSetsEachListedParameterOnce)
{
    for (const bool fromEditor : { false, true })
    {
        SCOPED_TRACE (fromEditor ? "editor" : "host");
        VectorProcessor processor;
        ChangeCounter counter;
        processor.addListener (&counter);
        if (fromEditor)
            processor.chooseProgram (2);
        else
            processor.setCurrentProgram (2);
        processor.removeListener (&counter);

        EXPECT_EQ (processor.getCurrentProgram(), 2);
        EXPECT_EQ (counter.programChanges, 1);
        for (const auto& [id, value] : Presets::getFactoryPresets()[2].values)
            EXPECT_EQ (counter.changes[processor.apvts.getParameter (id)->getParameterIndex()], 1) << id;
        // The map's size equals Sub Swirl's five listed values, so no unlisted parameter was
        // reported.
        EXPECT_EQ (counter.changes.size(), Presets::getFactoryPresets()[2].values.size());
    }
}
