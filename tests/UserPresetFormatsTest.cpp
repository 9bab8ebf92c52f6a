// One preset file, every format: a sound set up in the VST3 bundle (as a host
// loads it) and saved as a user preset loads to the same values in the LV2
// bundle, in the processor the Standalone app runs, and in rorora-render
// through either bundle.

#include "HostedBundle.h"
#include "RenderToolRun.h"
#include "TestHelpers.h"
#include "plugin/Parameters.h"
#include "plugin/presets/PresetFile.h"
#include "tools/render/PresetChoice.h"

#if defined(RORORA_RENDER_TOOL) && defined(RORORA_LV2_BUNDLE)
#include "HostedLv2.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <iostream>
#include <map>

namespace
{
using namespace render_tool_test;
using Values = std::map<juce::String, double>;

// Where each parameter goes in the VST3, normalised: both ends of a range,
// and values off the plug-in's step grid on skewed ranges.
const std::map<juce::String, float> normalisedSettings { { "x", 0.0f },         { "y", 1.0f },          { "orbit", 0.3217f },
                                                         { "rate", 0.61803f },  { "cutoff", 0.27183f }, { "attack", 0.014142f },
                                                         { "decay", 0.73205f }, { "sustain", 0.5f },    { "release", 0.9123f },
                                                         { "drive", 0.44444f }, { "volume", 0.98765f } };

Values valuesOfTree (const juce::ValueTree& tree)
{
    Values values;
    for (const auto& child : tree)
        if (child.hasProperty ("id"))
            values[child["id"].toString()] = static_cast<double> (child["value"]);
    return values;
}

// How far from the reference, in the single precision the plug-in keeps its
// values in: how many are the very same, how many are more than a rounding
// step (one unit in the last place) away, and the largest difference as a
// share of its parameter's range.
struct Difference
{
    int same = 0, beyondRounding = 0;
    double share = 0.0;
    juce::String id;
};

Difference differenceFrom (const Values& got, const Values& reference)
{
    VectorProcessor processor;
    Difference difference;
    for (const auto& [id, value] : reference)
    {
        const auto* parameter = processor.apvts.getParameter (id);
        if (parameter == nullptr || got.count (id) == 0)
        {
            ADD_FAILURE() << id << " is missing";
            continue;
        }
        const auto kept = static_cast<float> (got.at (id)), expected = static_cast<float> (value);
        difference.same += kept == expected ? 1 : 0;
        const auto step = std::nextafter (std::abs (expected), std::numeric_limits<float>::infinity()) - std::abs (expected);
        difference.beyondRounding += std::abs (kept - expected) > step ? 1 : 0;
        const auto& range = parameter->getNormalisableRange();
        const auto share = std::abs (static_cast<double> (kept - expected)) / static_cast<double> (range.end - range.start);
        if (share > difference.share)
        {
            difference.share = share;
            difference.id = id;
        }
    }
    return difference;
}

Values reportedParams (const juce::File& report)
{
    const auto lines = reportLines (report);
    Values values;
    if (lines.size() != 1)
    {
        ADD_FAILURE() << "one report line expected, not " << lines.size();
        return values;
    }
    for (const auto& property : lines.front()["params"].getDynamicObject()->getProperties())
        values[property.name.toString()] = static_cast<double> (property.value);
    return values;
}
} // namespace

TEST (UserPresetFormats, PresetSavedInTheVst3LoadsToTheSameValuesEverywhere)
{
    Scratch scratch;
    const auto presetDir = scratch / "presets";
    struct PresetDir
    {
        explicit PresetDir (const juce::File& dir) { ::setenv ("RORORA_PRESET_DIR", dir.getFullPathName().toRawUTF8(), 1); }
        ~PresetDir()
        {
            if (before.isNotEmpty())
                ::setenv ("RORORA_PRESET_DIR", before.toRawUTF8(), 1);
            else
                ::unsetenv ("RORORA_PRESET_DIR");
        }
        const juce::String before = juce::SystemStats::getEnvironmentVariable ("RORORA_PRESET_DIR", {});
    } presetDirSet { presetDir };

    // Saved by the VST3: set through the host, captured by the state.
    auto vst3 = testing_support::loadBundle();
    ASSERT_NE (vst3, nullptr);
    const auto vst3Parameters = render::describeParameters (*vst3);
    ASSERT_EQ (vst3Parameters.size(), normalisedSettings.size());
    for (const auto& info : vst3Parameters)
        info.parameter->setValueNotifyingHost (normalisedSettings.at (info.id));
    const auto reference = valuesOfTree (testing_support::pluginStateOf (*vst3));
    ASSERT_EQ (reference.size(), 11u);
    const auto defaults = [] {
        VectorProcessor processor;
        Values values;
        for (const auto* id : Params::all)
            values[id] = static_cast<double> (testing_support::livePlain (processor, id));
        return values;
    }();
    for (const auto& [id, value] : reference)
        EXPECT_NE (value, defaults.at (id)) << id << " kept its default: the VST3 did not take the setting";

    PresetFile::Contents saved;
    saved.name = "Across";
    for (const auto& [id, value] : reference)
        saved.values.emplace_back (id, value);
    const auto file = presetDir.getChildFile ("Across.rorora");
    juce::String error;
    ASSERT_TRUE (PresetFile::writeAtomically (file, PresetFile::write (saved), error)) << error;
    const auto reading = PresetFile::read (file);
    ASSERT_TRUE (reading.contents) << reading.error;

    std::map<juce::String, Values> loaded;

    // An LV2 instance, as a host loads the bundle, through its parameters.
    {
        testing_support::HostedLv2 lv2;
        ASSERT_NE (lv2.instance, nullptr);
        const auto notes = render::applyPreset (*lv2.instance, *reading.contents);
        EXPECT_TRUE (notes.isEmpty()) << notes.joinIntoString ("; ");
        for (const auto& [id, value] : testing_support::savedValuesOf (*lv2.instance))
            loaded["LV2 instance"][id] = static_cast<double> (value);
    }

    // The Standalone app's processor, loading the file itself.
    {
        VectorProcessor processor;
        const auto result = processor.loadUserPreset (file);
        EXPECT_TRUE (result.loaded) << result.message;
        EXPECT_EQ (processor.userPresetName(), "Across");
        EXPECT_TRUE (processor.userPresetIsIntact());
        for (const auto& [id, value] : testing_support::liveValues (processor))
            loaded["Standalone processor"][id] = static_cast<double> (value);
    }

    // rorora-render through each bundle, by file and by name; and what it saves again.
    for (const auto& [name, bundle] :
         { std::pair<juce::String, juce::String> { "VST3", testing_support::builtBundle },
           std::pair<juce::String, juce::String> { "LV2", testing_support::builtLv2Bundle.getFullPathName() } })
        for (const auto& choice :
             { juce::StringArray { "--preset-file", file.getFullPathName() }, juce::StringArray { "--preset", "across" } })
        {
            const auto leg = "rorora-render " + name + " " + choice[0];
            const auto report = scratch / "report.jsonl";
            report.deleteFile();
            const auto again = scratch / "again.rorora";
            const auto run =
                runTool (withArgs ({ "-b", bundle, "-o", (scratch / "out.wav").getFullPathName(), "--no-png", "--tail", "0", "-r", "8000",
                                     "--report", report.getFullPathName(), "--save-preset", again.getFullPathName() },
                                   choice));
            ASSERT_EQ (run.exitCode, 0) << leg << "\n" << run.output;
            EXPECT_FALSE (run.output.contains ("Across.rorora: ")) << "no notes for a complete preset\n" << run.output;
            loaded[leg] = reportedParams (report);

            const auto resaved = PresetFile::read (again);
            ASSERT_TRUE (resaved.contents) << resaved.error;
            for (const auto& [id, value] : resaved.contents->values)
                loaded[leg + " saved again"][id] = value;
        }

    // Within a host's rounding (a normalised value through the host's doubles
    // and back, a plain one through text); the figures are printed for the record.
    for (const auto& [leg, values] : loaded)
    {
        const auto difference = differenceFrom (values, reference);
        std::cout << "[ figures  ] " << leg << ": " << difference.same << " of 11 the very same value; largest difference "
                  << difference.share << " of the range" << (difference.id.isEmpty() ? juce::String() : " (" + difference.id + ")") << "\n";
        EXPECT_EQ (difference.beyondRounding, 0) << leg << ": " << difference.id;
    }
    EXPECT_EQ (loaded.size(), 10u);
}

#endif
