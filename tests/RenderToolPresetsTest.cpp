// rorora-render and user presets, through the built bundles: --preset finding
// them by name, --preset-file loading any file (and refusing the broken
// ones), --save-preset writing the sound a command line sets up, --list and
// job files. Every test points the preset folder at a scratch one.

#include "HostedBundle.h"
#include "RenderToolRun.h"
#include "plugin/PluginProcessor.h"
#include "plugin/Presets.h"
#include "plugin/presets/PresetFile.h"

#ifdef RORORA_LV2_BUNDLE
#include "HostedLv2.h"
#endif

#include <cstdlib>
#include <map>

#ifdef RORORA_RENDER_TOOL

namespace
{
using namespace render_tool_test;

// The default bundle; bundles() lists it first, and the "2" case compares a path against it to run
// only through this one.
const juce::String bundle = testing_support::builtBundle;

// The preset folder rorora-render (a child, which inherits it) reads, while it lives.
struct PresetFolder
{
    // The environment is set in this process, and each child that runTool starts inherits it, so a
    // PresetFolder must exist before any run that should see it; overwrite is 1, so any earlier
    // value is replaced.
    PresetFolder()
    {
        root.createDirectory();
        ::setenv ("RORORA_PRESET_DIR", root.getFullPathName().toRawUTF8(), 1);
    }
    // An earlier value is put back, or the variable is removed, so later tests see the preset
    // folder as it was; an earlier value that was empty counts as no value and is unset.
    ~PresetFolder()
    {
        if (before.isNotEmpty())
            ::setenv ("RORORA_PRESET_DIR", before.toRawUTF8(), 1);
        else
            ::unsetenv ("RORORA_PRESET_DIR");
        root.deleteRecursively();
    }
    // Declared before root, so it is initialised before the constructor body calls setenv and
    // holds the value from before this folder took over.
    const juce::String before = juce::SystemStats::getEnvironmentVariable ("RORORA_PRESET_DIR", {});
    // createTempFile only names a fresh path; the constructor makes the folder there.
    juce::File root = juce::File::createTempFile ("rorora-presets");
};

using Values = std::map<juce::String, float>;

// Every parameter, none of them at its default or a factory program's value.
const Values warm { { "x", 0.125f },       { "y", 0.875f },     { "orbit", 0.3f },   { "rate", 2.5f },
                    { "cutoff", 1234.5f }, { "attack", 0.25f }, { "decay", 1.75f },  { "sustain", 0.4f },
                    { "release", 3.5f },   { "drive", 0.65f },  { "volume", -15.5f } };

juce::String presetText (const juce::String& name, const Values& values, const juce::String& extra = {})
{
    juce::String text = "QIR RORORA preset\nformat = 1\nname = " + name + "\n";
    for (const auto& [id, value] : values)
        text << id << " = " << juce::String (value) << "\n";
    // The extra lines land before "end", inside the preset's body, where unknown keys count as
    // part of the preset.
    return text + extra + "end\n";
}

// Parent folders are made first so that group paths such as "Pads/Deep.rorora" can be written. The
// text is written with "\n" line endings and no byte-order mark, and the file is returned so a
// call can build and name a path in one step.
juce::File writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText (text, false, false, "\n"));
    return file;
}

// The plain values a state saved by --save-state holds, from either format.
Values savedValues (const juce::File& state)
{
    // A file that cannot be read leaves bytes empty; then component stays empty and the count
    // check below reports the file.
    juce::MemoryBlock bytes;
    state.loadFileAsData (bytes);
    juce::MemoryBlock component;
    // A state in JUCE's binary XML carries the plugin's own bytes base64-encoded in its IComponent
    // element. Any other state is handed to the LV2 helper when that bundle is built. Without it,
    // component stays empty.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), static_cast<int> (bytes.getSize())))
    {
        if (const auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());
    }
#ifdef RORORA_LV2_BUNDLE
    else
        component = testing_support::pluginBytesOfLv2State (bytes);
#endif
    Values values;
    // The plugin's bytes are a ValueTree with one child per parameter, holding its "id" and plain
    // "value". Empty or unreadable bytes give no children, and the map comes out empty.
    for (const auto& child : juce::ValueTree::readFromData (component.getData(), component.getSize()))
        values[child["id"].toString()] = static_cast<float> (child["value"]);
    // Eleven is the full parameter count, the size of warm.
    EXPECT_EQ (values.size(), 11u) << state.getFullPathName() << " holds no parameters";
    return values;
}

// Built in this process from a fresh processor: each ranged parameter's normalised default is
// turned back into plain units, so the expected values of IDs a preset leaves out match what the
// tool reports.
Values factoryDefaults()
{
    Values defaults;
    VectorProcessor processor;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            defaults[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getDefaultValue());
    return defaults;
}

// Only the IDs in expected are checked; extra IDs in got are ignored. The tolerance is relative:
// 1.0e-6 × max (1, |value|), so a cutoff of 1234.5 may differ by 0.0012345 and an x of 0.125 by
// 1.0e-6. A missing ID makes ASSERT_TRUE return from this function, skipping the remaining IDs.
void expectValues (const Values& got, const Values& expected)
{
    for (const auto& [id, value] : expected)
    {
        ASSERT_TRUE (got.count (id) != 0) << id;
        EXPECT_NEAR (got.at (id), value, 1.0e-6f * std::max (1.0f, std::abs (value))) << id;
    }
}

// The bundles a preset loads into, as --bundle takes them.
juce::StringArray bundles()
{
    juce::StringArray all { bundle };
#ifdef RORORA_LV2_BUNDLE
    all.add (testing_support::builtLv2Bundle.getFullPathName());
#endif
    return all;
}

// The text after the last dot, used only to label traces with the bundle's format.
juce::String formatOf (const juce::String& path) { return path.fromLastOccurrenceOf (".", false, false); }

// A short render's settings, enough to load the bundle and set it up.
juce::StringArray quick (const juce::String& bundlePath, const juce::File& wav)
{
    // The common arguments that every run in these tests extends with withArgs. The short tail and
    // 8 kHz rate keep each run cheap, and --no-png skips the picture.
    return { "-b", bundlePath, "-o", wav.getFullPathName(), "--no-png", "--tail", "0.2", "-r", "8000" };
}
} // namespace

// --preset NAME finds a user preset (any case, in a group too) after the
// factory programs: a file that took a program's name loses to the program.
// Each loads whole through either format, and --param still comes after it.
TEST (RenderToolPresets, PresetFindsUserPresetsAfterTheFactoryPrograms)
{
    // Scratch is declared before PresetFolder, so the folder's environment is restored before the
    // scratch files go.
    Scratch scratch;
    PresetFolder folder;
    writeText (folder.root.getChildFile ("Warm Pad.rorora"), presetText ("Warm Pad", warm));
    auto deep = warm;
    deep["cutoff"] = 400.0f;
    deep["x"] = 0.9f;
    // In the group "Pads", and found below as "DEEP", so both the lookup into subfolders and its
    // ignoring of case are checked.
    writeText (folder.root.getChildFile ("Pads/Deep.rorora"), presetText ("Deep", deep));
    // Copied in by hand under a program's name.
    writeText (folder.root.getChildFile ("orbit.rorora"), presetText ("Orbit Pad", warm));
    // A user preset named "2": the case expects factory program 2's values, so a number picks a
    // program index before any user preset of that name.
    writeText (folder.root.getChildFile ("two.rorora"), presetText ("2", warm));

    // Program values come as id/value pairs and are copied into Values to serve as expected
    // results.
    const auto& orbitPad = Presets::getFactoryPresets()[0];
    const auto& subSwirl = Presets::getFactoryPresets()[2];
    struct Case
    {
        const char* preset;
        Values expected;
        juce::StringArray more;
    };
    auto withCutoff = warm;
    withCutoff["cutoff"] = 500.0f;
    // Only the third case adds --param; withArgs puts it after --preset, and cutoff must come out
    // 500, not the preset's 1234.5.
    const Case cases[] {
        { "warm pad", warm, {} },
        { "DEEP", deep, {} },
        { "Warm Pad", withCutoff, { "--param", "cutoff=500" } },
        { "orbit pad", { orbitPad.values.begin(), orbitPad.values.end() }, {} },
        { "2", { subSwirl.values.begin(), subSwirl.values.end() }, {} },
    };
    for (const auto& path : bundles())
        for (const auto& c : cases)
        {
            // JUCE's LV2 hosting numbers the programs in an order of its own.
            if (juce::String (c.preset) == "2" && path != bundle)
                continue;
            SCOPED_TRACE (formatOf (path) + " --preset " + c.preset);
            const auto state = scratch / "preset.state";
            // Arguments nest in order: the quick settings, then --preset and --save-state, then
            // the case's extra options. The saved state is what gets checked.
            const auto run = runTool (withArgs (
                withArgs (quick (path, scratch / "preset.wav"), { "--preset", c.preset, "--save-state", state.getFullPathName() }),
                c.more));
            ASSERT_EQ (run.exitCode, 0) << run.output;
            // "set to" is the wording of the notes for missing or out-of-range values in the next
            // test; a preset that gives every parameter in range must print none.
            EXPECT_FALSE (run.output.contains ("set to")) << "a complete preset needs no notes\n" << run.output;
            expectValues (savedValues (state), c.expected);
        }
}

// A preset file sets every parameter: an ID it lacks takes its default (not
// what --state set), a value out of range its nearest end, an unknown ID is
// ignored, a later format loads what this one reads; each is said on stderr.
// The order is --state, then the preset, then each --param.
TEST (RenderToolPresets, PresetFileSetsEveryParameterAndSaysWhatItChanged)
{
    Scratch scratch;
    PresetFolder folder;
    // Needed for the two IDs the preset lacks, which must go back to their defaults.
    const auto defaults = factoryDefaults();
    auto partial = warm;
    // The preset lacks drive and release. Its cutoff of 99000 is above the range and its volume of
    // -400 below it, and the extra lines add two unknown IDs. Replacing "format = 1" with 7 makes
    // the file claim a later format. The comment after "end" must be accepted as trailing text.
    partial.erase ("drive");
    partial.erase ("release");
    partial["cutoff"] = 99000.0f;
    partial["volume"] = -400.0f;
    const auto file =
        writeText (scratch / "odd.rorora", presetText ("Odd", partial, "wobble = 3\nshimmer = 0.5\n").replace ("format = 1", "format = 7")
                                               + "# a comment after the end is not more text\n");

    for (const auto& path : bundles())
    {
        SCOPED_TRACE (formatOf (path));
        const auto state = scratch / "start.state";
        // The starting state gives drive and release values that are not their defaults, so the
        // check below proves the preset resets them rather than keeping what --state set.
        auto run = runTool (withArgs (quick (path, scratch / "start.wav"),
                                      { "--param", "drive=0.95", "--param", "release=7", "--save-state", state.getFullPathName() }));
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto loaded = scratch / "loaded.state";
        // Order of arguments: --state first, then the preset file, then --param x=0.5, which must
        // win over the file's x.
        run = runTool (
            withArgs (quick (path, scratch / "loaded.wav"), { "--state", state.getFullPathName(), "--preset-file", file.getFullPathName(),
                                                              "--param", "x=0.5", "--save-state", loaded.getFullPathName() }));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // Each note must appear exactly as written, with its IDs in the order shown.
        for (const char* note : { "rorora-render: odd.rorora: made by a later release (format 7): loaded what this one knows\n",
                                  "rorora-render: odd.rorora: not in the file, set to the default: release, drive\n",
                                  "rorora-render: odd.rorora: outside the range, set to its nearest end: cutoff, volume\n",
                                  "rorora-render: odd.rorora: not a parameter of this release, ignored: wobble, shimmer\n" })
            EXPECT_TRUE (run.output.contains (note)) << note << "\n" << run.output;

        // The expected values are built from the file's: the two missing IDs take their defaults,
        // cutoff and volume their range ends of 20000 and -60, and x the --param value. The
        // unknown IDs are not in the map, so expectValues does not look for them.
        auto expected = partial;
        expected["drive"] = defaults.at ("drive");
        expected["release"] = defaults.at ("release");
        expected["cutoff"] = 20000.0f;
        expected["volume"] = -60.0f;
        expected["x"] = 0.5f;
        expectValues (savedValues (loaded), expected);
    }
}

// A file that cannot be loaded is refused with its reason and exit code 2,
// whether named by --preset-file, found by --preset or given in a job, and
// nothing is rendered; so are impossible --save-preset requests.
TEST (RenderToolPresets, RefusedPresetsRenderNothing)
{
    Scratch scratch;
    PresetFolder folder;
    const auto good = presetText ("Good", warm);
    const juce::File files = scratch / "files";
    // Every file below is derived from good, so each one breaks a single rule.
    writeText (files.getChildFile ("empty.rorora"), "");
    // Cut just before the volume line, so the file also lacks volume, x, y and "end". The expected
    // reason is "cut off" rather than missing parameters.
    writeText (files.getChildFile ("cut.rorora"), good.substring (0, good.indexOf ("volume")));
    writeText (files.getChildFile ("nan.rorora"), good.replace ("cutoff = 1234.5", "cutoff = nan"));
    // 1e999 overflows a double and must be refused as not finite, like nan.
    writeText (files.getChildFile ("infinite.rorora"), good.replace ("cutoff = 1234.5", "cutoff = 1e999"));
    writeText (files.getChildFile ("twice.rorora"), good.replace ("x = 0.125\n", "x = 0.125\nx = 0.5\n"));
    writeText (files.getChildFile ("other.rorora"), good.replace ("QIR RORORA preset", "Some other synth"));
    // The literal is split so that the hex escape \x7f ends there: E and F are hex digits and
    // would otherwise join it. The explicit size of 10 keeps the embedded zero bytes.
    files.getChildFile ("binary.rorora")
        .replaceWithData ("\x7f"
                          "ELF\x02\x01\x01\0\0\0",
                          10);
    // The padding follows "end", where comments are accepted, so this file can only be refused for
    // its size: 8000 lines of 10 characters each.
    files.getChildFile ("huge.rorora").replaceWithText (good + juce::String::repeatedString ("# padding\n", 8000));
    files.getChildFile ("folder.rorora").createDirectory();
    // A user preset that lacks "end"; it is reached by name in the "broken" case and also listed
    // in the unknown-name message.
    writeText (folder.root.getChildFile ("Broken.rorora"), "QIR RORORA preset\nformat = 1\nname = Broken\nx = 0.5\n");
    writeText (scratch / "plain.txt", "a file, not a folder");
    // Job 1 is valid and job 2 names nan.rorora relative to the job file's folder. The whole run
    // must still be refused, with job 1 left unrendered, as the folder check after each case
    // shows.
    writeText (scratch / "jobs.jsonl",
               "{\"notes\": [{\"pitch\": 60, \"length\": 0.2}], \"output\": \"a\"}\n"
               "{\"notes\": [{\"pitch\": 62, \"length\": 0.2}], \"output\": \"b\", \"preset_file\": \"files/nan.rorora\"}\n");
    writeText (scratch / "both.jsonl",
               "{\"notes\": [{\"pitch\": 60, \"length\": 0.2}], \"output\": \"a\", \"preset\": \"Sub Swirl\", \"preset_file\": \"x\"}\n");
    const auto midi = writeNote (scratch / "note.mid", 60).getFullPathName();
    // A snapshot taken after every fixture is written. Each case compares the scratch folder
    // against it, so any out.wav, renders folder or saved preset left behind fails that case.
    const auto fixtures = scratch.names();
    const auto out = (scratch / "out.wav").getFullPathName();
    auto fileArgs = [&] (const char* name) {
        return juce::StringArray { "-b", bundle, "-o", out, "--preset-file", files.getChildFile (name).getFullPathName() };
    };
    // The messages name the file by its full path, so this prefix ends with the separator before
    // each file name.
    const auto cannotLoad = "cannot load the preset file " + files.getFullPathName() + "/";

    struct Case
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
        juce::String message;
    };
    // Refused inputs and requests exit with 2; the last two cases, where the save path collides
    // with something already on disk, expect 1. In "saving under a program's name", the name " sub
    // swirl" must be trimmed and compared without case. The "Fast Vector" case takes the preset's
    // name from the file name.
    const Case cases[] {
        { "empty", fileArgs ("empty.rorora"), 2, cannotLoad + "empty.rorora: the file is empty" },
        { "cut off", fileArgs ("cut.rorora"), 2, cannotLoad + "cut.rorora: cut off: the file does not end with \"end\"" },
        { "NaN", fileArgs ("nan.rorora"), 2, cannotLoad + "nan.rorora: line 5: the value of \"cutoff\" is not a finite number" },
        { "beyond double", fileArgs ("infinite.rorora"), 2, "infinite.rorora: line 5: the value of \"cutoff\" is not a finite number" },
        { "a key twice", fileArgs ("twice.rorora"), 2, "twice.rorora: line 14: \"x\" is given twice" },
        { "another program's file", fileArgs ("other.rorora"), 2, "other.rorora: not a QIR RORORA preset" },
        { "binary", fileArgs ("binary.rorora"), 2, cannotLoad + "binary.rorora: not a text file" },
        { "too large", fileArgs ("huge.rorora"), 2, "huge.rorora: too large for a preset" },
        { "a folder", fileArgs ("folder.rorora"), 2, cannotLoad + "folder.rorora: a folder, not a preset file" },
        { "missing", fileArgs ("none.rorora"), 2, cannotLoad + "none.rorora: no such file" },
        { "a broken user preset by name",
          { "-b", bundle, "-o", out, "--preset", "broken" },
          2,
          "the user preset 'broken' (" + folder.root.getFullPathName() + "/Broken.rorora) cannot be loaded: cut off" },
        { "an unknown name",
          { "-b", bundle, "-o", out, "--preset", "Moon Pad" },
          2,
          "unknown preset 'Moon Pad'; the presets are 0 \"Orbit Pad\", 1 \"Saw Corner\", 2 \"Sub Swirl\", 3 \"Fast Vector\"; the user "
          "presets in "
              + folder.root.getFullPathName() + " are \"Broken\"" },
        { "a refused file in a batch",
          { "-b", bundle, "-d", (scratch / "renders").getFullPathName(), "--preset-file",
            files.getChildFile ("cut.rorora").getFullPathName(), midi },
          2,
          cannotLoad + "cut.rorora: cut off" },
        { "a refused file in a job",
          { "-b", bundle, "--job-file", (scratch / "jobs.jsonl").getFullPathName(), "-d", (scratch / "renders").getFullPathName() },
          2,
          "jobs.jsonl line 2: " + cannotLoad + "nan.rorora: line 5" },
        { "a job with both kinds of preset",
          { "-b", bundle, "--job-file", (scratch / "both.jsonl").getFullPathName(), "-d", (scratch / "renders").getFullPathName() },
          2,
          "both.jsonl line 1: \"preset\" and \"preset_file\" both choose the preset" },
        { "both options", { "-b", bundle, "-o", out, "--preset", "Sub Swirl", "--preset-file", "x.rorora" }, 2, "give one of them" },
        { "saving under a program's name",
          { "-b", bundle, "-o", out, "--save-preset", (scratch / "mine.rorora").getFullPathName(), "--preset-name", " sub swirl" },
          2,
          "\"sub swirl\" is a factory program's name, which a user preset cannot take" },
        { "saving to a file named after a program",
          { "-b", bundle, "-o", out, "--save-preset", (scratch / "Fast Vector.rorora").getFullPathName() },
          2,
          "\"Fast Vector\" is a factory program's name" },
        { "saving without the extension",
          { "-b", bundle, "-o", out, "--save-preset", (scratch / "mine.txt").getFullPathName() },
          2,
          "--save-preset writes a .rorora preset file" },
        { "a name without a file", { "-b", bundle, "-o", out, "--preset-name", "Mine" }, 2, "give --save-preset FILE.rorora" },
        { "saving for every job",
          { "-b", bundle, "--job-file", (scratch / "jobs.jsonl").getFullPathName(), "-d", (scratch / "renders").getFullPathName(),
            "--save-preset", (scratch / "mine.rorora").getFullPathName() },
          2,
          "the jobs of a job file each have their own" },
        { "saving below a plain file",
          { "-b", bundle, "-o", out, "--save-preset", (scratch / "plain.txt/deeper/mine.rorora").getFullPathName() },
          1,
          "plain.txt is a file, not a folder" },
        { "saving over a folder",
          { "-b", bundle, "-o", out, "--save-preset", files.getChildFile ("folder.rorora").getFullPathName() },
          1,
          "it is a folder" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runTool (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        // Every refusal must carry the tool's prefix, whatever the reason.
        EXPECT_TRUE (run.output.startsWith ("rorora-render: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << c.message << "\n" << run.output;
        EXPECT_EQ (scratch.names(), fixtures) << "left behind: " << scratch.names().joinIntoString (", ");
    }
}

// What --save-preset writes is the sound the command line set up: loaded
// again, by its file or, saved into the folder, by its name, it renders the
// very same WAV, byte for byte, through either format.
TEST (RenderToolPresets, SavedPresetRendersWhatItsCommandLineRendered)
{
    Scratch scratch;
    PresetFolder folder;
    // A longer note than writeNote's default, so the sound's differences reach the output.
    const auto midi = writeNote (scratch / "note.mid", 52, 0.6);
    // A factory program with four --param overrides on top. Every run in this test that should
    // reproduce the sound applies these arguments.
    const juce::StringArray sound { "--preset",    "Sub Swirl", "--param", "cutoff=1234.5", "--param",
                                    "release=0.3", "--param",   "x=0.35",  "--param",       "drive=0.6" };
    for (const auto& path : bundles())
    {
        SCOPED_TRACE (formatOf (path));
        const juce::StringArray render { midi.getFullPathName(), "-b", path, "--no-png", "--bits", "32", "--tail", "0.5" };
        // No --preset-name is given for this save, so the preset must take its name from the file
        // name, "Bright Lead".
        const auto saved = scratch / "Bright Lead.rorora";
        const auto direct = scratch / "direct.wav";
        // One run renders the WAV and writes both the preset and the state, so all three come from
        // the same setup.
        auto run = runTool (withArgs (withArgs (render, sound), { "-o", direct.getFullPathName(), "--save-preset", saved.getFullPathName(),
                                                                  "--save-state", (scratch / "direct.state").getFullPathName() }));
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // Named after the file, every parameter's plain value, exactly as the state keeps it.
        const auto reading = PresetFile::read (saved);
        ASSERT_TRUE (reading.contents) << reading.error;
        EXPECT_EQ (reading.contents->name, "Bright Lead");
        const auto state = savedValues (scratch / "direct.state");
        ASSERT_EQ (reading.contents->values.size(), 11u);
        for (const auto& [id, value] : reading.contents->values)
            EXPECT_EQ (static_cast<float> (value), state.at (id)) << id;

        const auto fromFile = scratch / "from-file.wav";
        // Rendered from the saved file alone, without the sound's arguments, so only the preset
        // can make the output match.
        run = runTool (withArgs (render, { "-o", fromFile.getFullPathName(), "--preset-file", saved.getFullPathName() }));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (fromFile.hasIdenticalContentTo (direct));

        // Into the folder (its group made on the way), under a name of its own.
        const auto inFolder = folder.root.getChildFile ("Leads/Lead 1.rorora");
        run = runTool (withArgs (withArgs (render, sound), { "-o", (scratch / "again.wav").getFullPathName(), "--save-preset",
                                                             inFolder.getFullPathName(), "--preset-name", "My Lead" }));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto byName = scratch / "by-name.wav";
        // Found as "my lead", by its stored name and ignoring case.
        run = runTool (withArgs (render, { "-o", byName.getFullPathName(), "--preset", "my lead" }));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (byName.hasIdenticalContentTo (direct));

        // Another sound renders otherwise: the comparisons above can fail.
        run = runTool (withArgs (render, { "-o", (scratch / "other.wav").getFullPathName(), "--preset", "Sub Swirl" }));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_FALSE ((scratch / "other.wav").hasIdenticalContentTo (direct));
        // Removed so the next bundle's pass starts with an empty preset folder.
        inFolder.getParentDirectory().deleteRecursively();

        // A batch saves the sound its files all start from, once.
        const auto fromBatch = scratch / "batch.rorora";
        // A batch with one worker and the same sound. The name is given as "Bright Lead" because
        // the name is part of the text, so equal text also shows the values came out the same.
        run = runTool (withArgs (withArgs (render, sound), { "-d", (scratch / "batch").getFullPathName(), "-j", "1", "--save-preset",
                                                             fromBatch.getFullPathName(), "--preset-name", "Bright Lead" }));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (fromBatch.loadFileAsString(), saved.loadFileAsString());
        (scratch / "batch").deleteRecursively();
    }
}

// --list shows the factory programs as before, then the folder and every user
// preset by group, with a remark on those --preset cannot reach.
TEST (RenderToolPresets, ListShowsTheProgramsAndTheUserPresetsByGroup)
{
    // With an empty preset folder, --list must still show the folder and "none yet".
    PresetFolder folder;
    auto run = runTool ({ "--list", "-b", bundle });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("User presets (--preset NAME, or --preset-file FILE for any file), in "
                                      + folder.root.getFullPathName() + ":\n  none yet"))
        << run.output;

    // Warm Pad appears at the top and again in Pads. orbit.rorora takes program 0's name, Broken
    // has only a header, and Dusty sits two groups deep.
    writeText (folder.root.getChildFile ("Warm Pad.rorora"), presetText ("Warm Pad", warm));
    writeText (folder.root.getChildFile ("Pads/Deep.rorora"), presetText ("Deep", warm));
    writeText (folder.root.getChildFile ("Pads/Old/Dusty.rorora"), presetText ("Dusty", warm));
    writeText (folder.root.getChildFile ("Pads/Warm Pad.rorora"), presetText ("Warm Pad", warm));
    writeText (folder.root.getChildFile ("orbit.rorora"), presetText ("Orbit Pad", warm));
    writeText (folder.root.getChildFile ("Broken.rorora"), "QIR RORORA preset\n");
    for (const auto& path : bundles())
    {
        SCOPED_TRACE (formatOf (path));
        run = runTool ({ "--list", "-b", path });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto root = folder.root.getFullPathName();
        // Top-level presets come first, sorted by name, then each group under its full path with
        // one level of indent, Pads/Old/ included. A preset shows its stored name, so orbit.rorora
        // appears as "Orbit Pad". Broken, which cannot be read, appears under its file name with
        // the reason and path. The remarks mark which entries --preset cannot reach: the top-level
        // Warm Pad hides the one in Pads, and program 0 hides Orbit Pad.
        const juce::String expected = "\nUser presets (--preset NAME, or --preset-file FILE for any file), in " + root
                                      + ":\n"
                                        "  Broken  (cannot be loaded: cut off: the file does not end with \"end\"; "
                                      + root
                                      + "/Broken.rorora)\n"
                                        "  Orbit Pad  (--preset finds the factory program 0 \"Orbit Pad\" first; "
                                      + root
                                      + "/orbit.rorora)\n"
                                        "  Warm Pad\n"
                                        "  Pads/\n"
                                        "    Deep\n"
                                        "    Warm Pad  (--preset finds the one above first; "
                                      + root
                                      + "/Pads/Warm Pad.rorora)\n"
                                        "  Pads/Old/\n"
                                        "    Dusty\n";
        // endsWith: the user preset section must be the last thing --list prints.
        EXPECT_TRUE (run.output.endsWith (expected)) << run.output;
        // And what it showed before, the programs among it.
        for (const char* line : { "Parameters (--param ID=VALUE", "Programs (--preset NAME|INDEX):\n", "  0  Orbit Pad\n" })
            EXPECT_TRUE (run.output.contains (line)) << line << "\n" << run.output;
    }
}

// A job file's "preset_file" (from the job file's folder) and "preset" (a user
// preset's name) load as --preset-file and --preset do, over the command line's
// preset; the report's params are the preset's; --draw-jobs passes a preset file on.
TEST (RenderToolPresets, JobFilesLoadPresetFilesAndUserPresets)
{
    Scratch scratch;
    PresetFolder folder;
    // The same preset exists both as a file next to the jobs and as the user preset "Warm", so the
    // "file" and "name" jobs must render alike.
    writeText (scratch / "jobs/sounds/warm.rorora", presetText ("Warm", warm));
    writeText (folder.root.getChildFile ("Warm.rorora"), presetText ("Warm", warm));
    auto partial = warm;
    partial.erase ("drive");
    writeText (scratch / "jobs/sounds/partial.rorora", presetText ("Partial", partial));
    // The jobs are "file" and "name", then "program" with no preset, which falls back to the
    // command line's Sub Swirl. "darker" takes the file with cutoff 300 on top, and two jobs share
    // partial.rorora with different pitches.
    const auto jobs = writeText (
        scratch / "jobs/jobs.jsonl",
        "{\"notes\": [{\"pitch\": 50, \"length\": 0.3}], \"output\": \"file\", \"preset_file\": \"sounds/warm.rorora\"}\n"
        "{\"notes\": [{\"pitch\": 50, \"length\": 0.3}], \"output\": \"name\", \"preset\": \"warm\"}\n"
        "{\"notes\": [{\"pitch\": 50, \"length\": 0.3}], \"output\": \"program\"}\n"
        "{\"notes\": [{\"pitch\": 50, \"length\": 0.3}], \"output\": \"darker\", \"preset_file\": "
        "\"sounds/warm.rorora\", \"params\": {\"cutoff\": 300}}\n"
        "{\"notes\": [{\"pitch\": 52, \"length\": 0.3}], \"output\": \"partial-1\", \"preset_file\": \"sounds/partial.rorora\"}\n"
        "{\"notes\": [{\"pitch\": 53, \"length\": 0.3}], \"output\": \"partial-2\", \"preset_file\": \"sounds/partial.rorora\"}\n");
    const auto report = scratch / "report.jsonl";
    const juce::StringArray settings { "-b", bundle, "--no-png", "--tail", "0.3", "-r", "16000" };
    // Two workers: both partial jobs may load the same file, yet its note must be printed only
    // once.
    auto run = runTool (withArgs (settings, { "--preset", "Sub Swirl", "--job-file", jobs.getFullPathName(), "-d",
                                              (scratch / "out").getFullPathName(), "-j", "2", "--report", report.getFullPathName() }));
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Said once for the batch, not by every worker for every job.
    EXPECT_EQ (run.output.indexOf ("partial.rorora: not in the file, set to the default: drive\n"),
               run.output.lastIndexOf ("partial.rorora: not in the file, set to the default: drive\n"))
        << run.output;
    EXPECT_TRUE (run.output.contains ("rorora-render: partial.rorora: not in the file, set to the default: drive\n")) << run.output;

    // The report is keyed by each job's output name, taken from its first output's file name, with
    // the job's params as plain values.
    std::map<juce::String, Values> params;
    for (const auto& line : reportLines (report))
        for (const auto& property : line["params"].getDynamicObject()->getProperties())
            params[juce::File (line["outputs"][0].toString()).getFileNameWithoutExtension()][property.name.toString()] =
                static_cast<float> (property.value);
    ASSERT_EQ (params.size(), 6u);
    expectValues (params["file"], warm);
    expectValues (params["name"], warm);
    const auto& subSwirl = Presets::getFactoryPresets()[2];
    expectValues (params["program"], { subSwirl.values.begin(), subSwirl.values.end() });
    auto darker = warm;
    darker["cutoff"] = 300.0f;
    expectValues (params["darker"], darker);
    // The default is written out here rather than taken from factoryDefaults. Only partial-2 is
    // checked, for a job that comes after another used the same file.
    partial["drive"] = 0.15f; // its default
    expectValues (params["partial-2"], partial);

    // As a command line of its own would render it.
    const auto alone = scratch / "alone.wav";
    // The same pitch and length as the jobs' notes, so a job and this run differ only in how the
    // preset arrived.
    writeNote (scratch / "note.mid", 50, 0.3);
    run = runTool (withArgs (settings, { (scratch / "note.mid").getFullPathName(), "-o", alone.getFullPathName(), "--preset-file",
                                         (scratch / "jobs/sounds/warm.rorora").getFullPathName() }));
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE ((scratch / "out/file.wav").hasIdenticalContentTo (alone));
    EXPECT_TRUE ((scratch / "out/name.wav").hasIdenticalContentTo (alone));
    // The job with no preset of its own must not match, so the two matches above can fail.
    EXPECT_FALSE ((scratch / "out/program.wav").hasIdenticalContentTo (alone));

    // The first line the tool prints, parsed as JSON, must carry the preset file path unchanged.
    run = runTool (
        { "-b", bundle, "--draw-jobs", "2", "--vary", "cutoff", "--preset-file", (scratch / "jobs/sounds/warm.rorora").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto drawn = juce::JSON::parse (juce::StringArray::fromLines (run.output)[0]);
    EXPECT_EQ (drawn["preset_file"].toString(), (scratch / "jobs/sounds/warm.rorora").getFullPathName()) << run.output;
}

#endif
