// What the editor's preset menu does to the files, below its dialogs: saving
// under a typed name, renaming, importing, exporting, showing the folder.
#include "ScratchPresets.h"
#include "TestHelpers.h"
#include "plugin/editor/PresetActions.h"

using namespace testing_support;

namespace
{
// Every file below `dir`, hidden ones (a temporary file left behind) too.
juce::Array<juce::File> filesBelow (const juce::File& dir) { return dir.findChildFiles (juce::File::findFiles, true, "*"); }

// Returns the first value stored under id, or NaN when the file does not read or lacks the key, so
// any EXPECT_NEAR against it fails.
double valueIn (const juce::File& file, const juce::String& id)
{
    if (const auto reading = PresetFile::read (file); reading.contents)
        for (const auto& [key, value] : reading.contents->values)
            if (key == id)
                return value;
    return std::nan ("");
}

::testing::AssertionResult holdsMarkedValues (const juce::File& file)
{
    // Passes only when the file reads, holds exactly as many values as markedValues, and has every
    // marked ID within tolerance; a failure names the first thing that differed.
    const auto reading = PresetFile::read (file);
    if (! reading.contents)
        return ::testing::AssertionFailure() << reading.error;
    if (reading.contents->values.size() != markedValues.size())
        return ::testing::AssertionFailure() << reading.contents->values.size() << " values";
    for (const auto& [id, plain] : markedValues)
    {
        const auto& values = reading.contents->values;
        // The init-capture copies id because a C++17 lambda cannot capture a structured binding.
        const auto found = std::find_if (values.begin(), values.end(), [id = id] (const auto& v) { return v.first == id; });
        if (found == values.end())
            return ::testing::AssertionFailure() << "no " << id;
        // Relative tolerance with a floor of 1: a plain value of 20000 may be off by 2.0, but one
        // of 0.5 only by 0.0001.
        if (std::abs (found->second - static_cast<double> (plain)) > 1e-4 * static_cast<double> (std::max (1.0f, std::abs (plain))))
            return ::testing::AssertionFailure() << id << " = " << found->second << ", not " << plain;
    }
    return ::testing::AssertionSuccess();
}

// A fresh processor keeps every default except cutoff, so cutoff tells the written presets apart
// in later checks.
PresetFile::Contents presetNamed (const juce::String& name, float cutoff)
{
    VectorProcessor source;
    setPlain (source, "cutoff", cutoff);
    return UserPreset::capture (source, name);
}
} // namespace

// Whatever is typed, the file lands in the folder and the name line keeps what
// the box can show; a name that cannot be a user preset's writes nothing.
TEST (PresetMenu, SavedNamesNeverLeaveTheFolder)
{
    ScratchPresets presets;
    struct Case
    {
        juce::String typed;
        juce::String fileName; // empty: refused
    };
    // The expected names show the cleaning. Separators and reserved characters become underscores
    // and leading dots are dropped. Windows device names gain a leading underscore. The escape
    // character and the line break vanish. 300 characters of repeated "long " end as 64
    // characters, without the trailing space. Empty, blank and dot-only names are refused, and so
    // are factory program names in any letter case.
    const Case cases[] {
        { "Warm Pad", "Warm Pad.rorora" },
        { "../../escape", "_.._escape.rorora" },
        { "a/b\\c:d*e?f", "a_b_c_d_e_f.rorora" },
        { "CON", "_CON.rorora" },
        { "nul.txt", "_nul.txt.rorora" },
        { ".hidden", "hidden.rorora" },
        { juce::String ("red") + juce::String::charToString (0x1b) + "[31m\nline", "red[31mline.rorora" },
        { juce::String::repeatedString ("long ", 60), juce::String::repeatedString ("long ", 12) + "long.rorora" },
        { "", "" },
        { "   ", "" },
        { "...", "" },
        { "Orbit Pad", "" },
        { "saw corner", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.toStdString());
        // Each case starts from a new processor with the marked values, so the saved file can be
        // checked against markedValues.
        VectorProcessor processor;
        mark (processor);
        // Counted below base, not folder, so a file written outside the preset folder still
        // changes the count.
        const auto before = filesBelow (presets.base).size();

        const auto target = PresetActions::forName (presets.folder, c.typed);
        if (c.fileName.isEmpty())
        {
            EXPECT_FALSE (target.file.has_value());
            EXPECT_TRUE (target.error.isNotEmpty());
            EXPECT_EQ (filesBelow (presets.base).size(), before);
            continue;
        }
        ASSERT_TRUE (target.file.has_value()) << target.error;
        EXPECT_TRUE (target.replaces.isEmpty());
        const auto saved = PresetActions::save (processor, *target.file, c.typed);
        ASSERT_TRUE (saved.ok) << saved.message;
        EXPECT_EQ (saved.file, presets.folder.getChildFile (c.fileName));
        EXPECT_TRUE (holdsMarkedValues (saved.file));

        const auto name = PresetFile::read (saved.file).contents->name;
        EXPECT_EQ (name, PresetFile::cleanName (c.typed));
        EXPECT_LE (name.length(), PresetFile::maxNameLength);
        // The sound is now that preset, unedited.
        EXPECT_EQ (processor.userPresetName(), name);
        EXPECT_TRUE (processor.userPresetIsIntact());
        // Exactly one new file: filesBelow also lists hidden files, so a temporary file left
        // behind by the write would make it two.
        EXPECT_EQ (filesBelow (presets.base).size(), before + 1);
    }
    // After all cases, no file lies outside the preset folder.
    for (const auto& file : filesBelow (presets.base))
        EXPECT_TRUE (file.isAChildOf (presets.folder)) << file.getFullPathName();
}

// A name a preset has already goes to that preset, wherever it is, and says
// so before anything is written; a loaded preset saved again is intact.
TEST (PresetMenu, SavingATakenNameNamesThePresetItReplaces)
{
    ScratchPresets presets;
    // There are two presets named Deep, one in the Pads group and one at the top, plus a file
    // A_B.rorora whose name line says A/B. The cutoffs 300, 350 and 400 tell them apart.
    const auto deep = presets.write ("Pads/Deep.rorora", presetNamed ("Deep", 300.0f));
    const auto topDeep = presets.write ("Deep.rorora", presetNamed ("Deep", 350.0f));
    const auto slash = presets.write ("A_B.rorora", presetNamed ("A/B", 400.0f));

    struct Case
    {
        const char* typed;
        juce::File file;
        const char* replaces;
        std::optional<juce::File> current = {};
    };
    // current is the file of the loaded sound. With the group's Deep loaded, "Deep" goes to that
    // file; with any other, it goes to the top level. Matching ignores case, and replaces holds
    // the name stored in the file, "A/B" for "A_B".
    const Case cases[] {
        // The top level before the groups, unless the sound is the group's preset.
        { "deep", topDeep, "Deep" },
        { "Deep", deep, "Deep", deep },
        { "Deep", topDeep, "Deep", slash },
        { "A/B", slash, "A/B" },
        // Another name that makes the same file name.
        { "A_B", slash, "A/B" },
        { "Brand New", presets.folder.getChildFile ("Brand New.rorora"), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        const auto target = PresetActions::forName (presets.folder, c.typed, c.current);
        ASSERT_TRUE (target.file.has_value()) << target.error;
        EXPECT_EQ (*target.file, c.file);
        EXPECT_EQ (target.replaces, c.replaces);
    }

    VectorProcessor processor;
    // Editing the loaded group's Deep clears the intact mark. Saving it back to its own file
    // restores the mark and keeps the path relative to the folder.
    ASSERT_TRUE (processor.loadUserPreset (deep).loaded);
    setPlain (processor, "cutoff", 5000.0f);
    EXPECT_FALSE (processor.userPresetIsIntact());
    ASSERT_TRUE (PresetActions::save (processor, deep, "Deep").ok);
    EXPECT_TRUE (processor.userPresetIsIntact());
    EXPECT_EQ (processor.userPresetPath(), "Pads/Deep.rorora");
    EXPECT_NEAR (valueIn (deep, "cutoff"), 5000.0, 0.01);
}

// Renaming changes the file's name and its name line and nothing else; a name
// that is taken, or a factory program's, leaves everything as it was.
TEST (PresetMenu, RenameKeepsTheSoundAndRefusesTakenNames)
{
    ScratchPresets presets;
    const auto old = presets.write ("Pads/Old.rorora", presetNamed ("Old", 321.0f));
    const auto other = presets.write ("Other.rorora", presetNamed ("Other", 654.0f));
    // Kept to show that the refused renames leave the file exactly as it was, and later that the
    // rename changes only the name line.
    const auto oldText = old.loadFileAsString();

    VectorProcessor processor;
    ASSERT_TRUE (processor.loadUserPreset (old).loaded);
    // currentFile maps the loaded preset back to its file in the folder.
    ASSERT_EQ (PresetActions::currentFile (processor, presets.folder), std::optional<juce::File> (old));

    // All refused: another preset's name in a different case, a factory program's name, an empty
    // name and a whitespace-only one.
    for (const char* taken : { "other", "Saw Corner", "", " \t" })
    {
        SCOPED_TRACE (taken);
        const auto target = PresetActions::forRename (presets.folder, old, taken);
        EXPECT_FALSE (target.file.has_value());
        EXPECT_TRUE (target.error.isNotEmpty());
    }
    EXPECT_EQ (old.loadFileAsString(), oldText);
    EXPECT_TRUE (other.existsAsFile());

    // The sound was edited since it loaded: renaming keeps the mark.
    setPlain (processor, "volume", -20.0f);
    // The new name stays in the old file's subfolder, Pads.
    const auto target = PresetActions::forRename (presets.folder, old, "New Name");
    ASSERT_TRUE (target.file.has_value()) << target.error;
    EXPECT_EQ (*target.file, presets.folder.getChildFile ("Pads/New Name.rorora"));
    const auto renamed = PresetActions::rename (processor, presets.folder, old, *target.file, "New Name");
    ASSERT_TRUE (renamed.ok) << renamed.message;
    EXPECT_FALSE (old.exists());
    const auto reading = PresetFile::read (*target.file);
    ASSERT_TRUE (reading.contents.has_value());
    EXPECT_EQ (reading.contents->name, "New Name");
    // Writing the read contents again gives the old text with only the name line swapped, so no
    // value or other line changed.
    EXPECT_EQ (PresetFile::write (*reading.contents), oldText.replace ("name = Old", "name = New Name"));
    EXPECT_EQ (processor.userPresetName(), "New Name");
    EXPECT_EQ (processor.userPresetPath(), "Pads/New Name.rorora");
    // The edit made before the rename stays in the live sound, and the preset still counts as
    // edited.
    EXPECT_FALSE (processor.userPresetIsIntact());
    EXPECT_NEAR (livePlain (processor, "volume"), -20.0f, 1e-4f);
}

// An imported file is read as any preset is and written into the folder
// under the name it carries; a file that does not load changes nothing.
TEST (PresetMenu, ImportCopiesAGoodFileSafelyAndRefusesTheRest)
{
    ScratchPresets presets;
    // A source folder below base but outside the preset folder.
    const auto outside = presets.base.getChildFile ("downloads");
    outside.createDirectory();
    const auto good = PresetFile::write (presetNamed ("Shared Pad", 777.0f));

    struct Case
    {
        const char* what;
        juce::String fileName;
        juce::String text;
        const char* lands; // below the folder; empty: refused
        const char* says;
    };
    // The landing file follows the name line, not the source file's name. A name that climbs out
    // is cleaned like a typed one, and a later format number is accepted with a note. A factory
    // name, an empty file, a truncated file, text that is no preset and a non-finite value are all
    // refused with a message containing says.
    const Case cases[] {
        { "a friend's preset", "anything.rorora", good, "Shared Pad.rorora", "Imported" },
        { "a name that climbs out", "climb.rorora", good.replace ("name = Shared Pad", "name = ../../../climbed"), "_.._.._climbed.rorora",
          "Imported" },
        { "a later format", "later.rorora", good.replace ("format = 1", "format = 7").replace ("name = Shared Pad", "name = Later"),
          "Later.rorora", "later release" },
        { "a factory program's name", "factory.rorora", good.replace ("name = Shared Pad", "name = Sub Swirl"), "", "factory" },
        { "an empty file", "empty.rorora", "", "", "empty" },
        { "a cut-off file", "cut.rorora", good.upToLastOccurrenceOf ("end", false, false), "", "cut off" },
        { "not a preset", "notes.rorora", "Dear diary", "", "not a QIR RORORA preset" },
        { "an infinity", "inf.rorora", good.replace ("x = 0.5", "x = inf"), "", "finite" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VectorProcessor processor;
        mark (processor);
        const auto before = liveValues (processor);
        const auto source = outside.getChildFile (c.fileName);
        source.replaceWithText (c.text, false, false, "\n");
        const auto inFolder = filesBelow (presets.folder).size();

        // readForImport gives either the parsed contents or an error, along with the target file,
        // and import then takes that result.
        const auto import = PresetActions::readForImport (presets.folder, source);
        if (juce::String (c.lands).isEmpty())
        {
            EXPECT_FALSE (import.contents.has_value());
            EXPECT_TRUE (import.error.contains (c.says)) << import.error;
            // Passing a failed reading to import must also fail and leave both the live sound and
            // the folder as they were.
            EXPECT_FALSE (PresetActions::import (processor, import).ok);
            EXPECT_EQ (liveValues (processor), before);
            EXPECT_EQ (filesBelow (presets.folder).size(), inFolder);
            continue;
        }
        ASSERT_TRUE (import.contents.has_value()) << import.error;
        EXPECT_EQ (*import.target.file, presets.folder.getChildFile (c.lands));
        // A successful import also loads the preset: the live cutoff becomes the file's 777 and
        // the processor records the path.
        const auto imported = PresetActions::import (processor, import);
        ASSERT_TRUE (imported.ok) << imported.message;
        EXPECT_TRUE (imported.message.contains (c.says)) << imported.message;
        EXPECT_TRUE (presets.folder.getChildFile (c.lands).existsAsFile());
        EXPECT_EQ (filesBelow (presets.folder).size(), inFolder + 1);
        EXPECT_NEAR (livePlain (processor, "cutoff"), 777.0f, 0.01f);
        EXPECT_EQ (processor.userPresetPath(), c.lands);
        EXPECT_TRUE (source.existsAsFile()) << "an import copies";
    }
    // At the end, only the two folders the test made hold files.
    for (const auto& file : filesBelow (presets.base))
        EXPECT_TRUE (file.isAChildOf (presets.folder) || file.isAChildOf (outside)) << file.getFullPathName();
}

// An export writes the sound to the file chosen, named after it; it never
// replaces a file the dialog did not ask about.
TEST (PresetMenu, ExportWritesTheSoundWhereTheMusicianChose)
{
    ScratchPresets presets;
    const auto elsewhere = presets.base.getChildFile ("exports");
    elsewhere.createDirectory();
    elsewhere.getChildFile ("taken.rorora").replaceWithText ("keep me");
    // A plain file used as the parent of a chosen path, so the folder to write into cannot exist.
    const auto aFile = elsewhere.getChildFile ("plain file");
    aFile.replaceWithText ("not a folder");

    VectorProcessor processor;
    mark (processor);
    const auto before = liveValues (processor);

    struct Case
    {
        juce::File chosen;
        const char* written; // empty: refused
        const char* name;
    };
    // A chosen name without the extension gets .rorora added and gives the preset its name. A
    // factory program's name gains "(copy)" in the name line. Choosing "taken" is refused because
    // it would land on taken.rorora, a file other than the one chosen.
    const Case cases[] {
        { elsewhere.getChildFile ("my sound"), "my sound.rorora", "my sound" },
        { elsewhere.getChildFile ("Chosen.rorora"), "Chosen.rorora", "Chosen" },
        { elsewhere.getChildFile ("Orbit Pad.rorora"), "Orbit Pad.rorora", "Orbit Pad (copy)" },
        { elsewhere.getChildFile ("taken"), "", "" },
        { aFile.getChildFile ("inside.rorora"), "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen.getFullPathName().toStdString());
        const auto exported = PresetActions::exportTo (processor, c.chosen);
        if (juce::String (c.written).isEmpty())
        {
            EXPECT_FALSE (exported.ok);
            EXPECT_TRUE (exported.message.startsWith ("Not exported")) << exported.message;
            continue;
        }
        ASSERT_TRUE (exported.ok) << exported.message;
        EXPECT_EQ (exported.file, elsewhere.getChildFile (c.written));
        EXPECT_TRUE (holdsMarkedValues (exported.file));
        EXPECT_EQ (PresetFile::read (exported.file).contents->name, c.name);
    }
    EXPECT_EQ (elsewhere.getChildFile ("taken.rorora").loadFileAsString(), "keep me");
    EXPECT_FALSE (presets.folder.exists()) << "an export is not a save";
    EXPECT_TRUE (processor.userPresetName().isEmpty());
    EXPECT_EQ (liveValues (processor), before);
}

// Showing the folder makes it first; where it cannot be made or opened, the
// message says where it is meant to be.
TEST (PresetMenu, RevealMakesTheFolderAndHandsItOn)
{
    ScratchPresets presets;
    juce::Array<juce::File> opened;
    // Records each folder handed on and reports success, so the test sees whether revealFolder
    // calls it and with what.
    const auto opener = [&opened] (const juce::File& folder) {
        opened.add (folder);
        return true;
    };

    // revealFolder makes the folder, hands it to the opener once and puts its full path in the
    // message.
    const auto shown = PresetActions::revealFolder (presets.folder, opener);
    EXPECT_TRUE (shown.ok) << shown.message;
    EXPECT_TRUE (presets.folder.isDirectory());
    EXPECT_EQ (opened, juce::Array<juce::File> { presets.folder });
    EXPECT_TRUE (shown.message.contains (presets.folder.getFullPathName()));

    // An opener that fails makes the result fail, but the message still gives the path.
    const auto notOpened = PresetActions::revealFolder (presets.folder, [] (const juce::File&) { return false; });
    EXPECT_FALSE (notOpened.ok);
    EXPECT_TRUE (notOpened.message.contains (presets.folder.getFullPathName()));

    // A file sits where the folder's parent should be, so the folder cannot be made. The opener is
    // then not called, so opened still holds one entry.
    const auto blocker = presets.base.getChildFile ("a file");
    blocker.replaceWithText ("x");
    const auto unmade = PresetActions::revealFolder (blocker.getChildFile ("presets"), opener);
    EXPECT_FALSE (unmade.ok);
    EXPECT_TRUE (unmade.message.startsWith ("Cannot make the preset folder")) << unmade.message;
    EXPECT_EQ (opened.size(), 1);
}
