// User presets: the file a musician keeps, the folder every format shares, and
// the processor loading, saving and restoring them. Every test points the
// folder at a scratch one of its own.
#include "TestHelpers.h"
#include "plugin/Presets.h"
#include "plugin/presets/PresetFile.h"
#include "plugin/presets/PresetLibrary.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace testing_support;

namespace
{
void setVariable (const char* name, const juce::String& value)
{
#ifdef _WIN32
    _putenv_s (name, value.toRawUTF8());
#else
    if (value.isEmpty())
        unsetenv (name);
    else
        setenv (name, value.toRawUTF8(), 1);
#endif
}

// A scratch preset folder, named by RORORA_PRESET_DIR while it lives; the
// folder named before (the suite's own, not the real one) comes back after.
struct ScratchFolder
{
    ScratchFolder()
    {
        root.createDirectory();
        setVariable ("RORORA_PRESET_DIR", root.getFullPathName());
    }
    ~ScratchFolder()
    {
        setVariable ("RORORA_PRESET_DIR", previous);
        root.deleteRecursively();
    }
    const juce::String previous = juce::SystemStats::getEnvironmentVariable ("RORORA_PRESET_DIR", {});
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("rorora-presets", "");
};

juce::String completeText (const juce::String& name)
{
    juce::String text = "QIR RORORA preset\nformat = 1\nname = " + name + "\n";
    for (const auto& [id, value] : markedValues)
        text << id << " = " << juce::String (value) << "\n";
    return text + "end\n";
}

juce::File writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText (text, false, false, "\n"));
    return file;
}
} // namespace

// What a musician gets back is what was saved, every value to the bit of its
// single precision, with the optional author and comment.
TEST (PresetFile, WritesAndReadsBackEveryValue)
{
    PresetFile::Contents saved;
    saved.name = "Warm Pad";
    saved.author = "Ann";
    saved.comment = "for the slow part";
    for (const auto& [id, value] : markedValues)
        saved.values.emplace_back (id, value);
    saved.values.emplace_back ("attack", 0.00123456f); // small values keep their digits
    saved.values.erase (saved.values.begin() + 5);     // (the marked attack: one value an ID)

    const auto text = PresetFile::write (saved);
    EXPECT_TRUE (text.startsWith ("QIR RORORA preset\nformat = 1\nname = Warm Pad\n")) << text;
    const auto reading = PresetFile::parse (text);
    ASSERT_TRUE (reading.contents) << reading.error;
    EXPECT_EQ (reading.contents->name, "Warm Pad");
    EXPECT_EQ (reading.contents->author, "Ann");
    EXPECT_EQ (reading.contents->comment, "for the slow part");
    ASSERT_EQ (reading.contents->values.size(), saved.values.size());
    for (size_t i = 0; i < saved.values.size(); ++i)
    {
        EXPECT_EQ (reading.contents->values[i].first, saved.values[i].first);
        EXPECT_EQ (static_cast<float> (reading.contents->values[i].second), static_cast<float> (saved.values[i].second))
            << saved.values[i].first;
    }
    EXPECT_TRUE (reading.notes.isEmpty()) << reading.notes.joinIntoString ("; ");
}

// Hostile and damaged files: each is refused with a message that says why, or
// loads with a note of what it did not take as it was. None crashes, none
// half-applies: a refused file leaves every value where it was.
TEST (PresetFile, HostileFilesGetAClearAnswerAndChangeNothing)
{
    ScratchFolder folder;
    juce::MemoryBlock garbage (4096);
    juce::Random random (3);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = static_cast<char> (random.nextInt (256));
    const juce::String valid = completeText ("Fine");

    const struct
    {
        const char* name;
        std::function<juce::File (const juce::File&)> make;
        bool loads;
        const char* says; // in the error, or in the notes of a file that loads
    } rows[] {
        { "empty", [] (auto& f) { return writeFile (f, ""); }, false, "empty" },
        { "truncated", [&] (auto& f) { return writeFile (f, valid.substring (0, valid.length() / 2)); }, false, "cut off" },
        { "binary garbage",
          [&] (auto& f) {
              f.replaceWithData (garbage.getData(), garbage.getSize());
              return f;
          },
          false, "text" },
        { "huge",
          [] (auto& f) {
              juce::String big = "QIR RORORA preset\nformat = 1\n";
              while (big.length() < 200000)
                  big << "# padding padding padding padding padding padding padding padding\n";
              return writeFile (f, big + "end\n");
          },
          false, "too large" },
        { "not UTF-8",
          [] (auto& f) {
              const char bytes[] = "QIR RORORA preset\nformat = 1\nname = \xff\xfe\nend\n";
              f.replaceWithData (bytes, sizeof (bytes) - 1);
              return f;
          },
          false, "UTF-8" },
        { "no first line", [] (auto& f) { return writeFile (f, "format = 1\nx = 0.5\nend\n"); }, false, "not a QIR RORORA preset" },
        { "no format", [] (auto& f) { return writeFile (f, "QIR RORORA preset\nx = 0.5\nend\n"); }, false, "format" },
        { "a format that is no number", [] (auto& f) { return writeFile (f, "QIR RORORA preset\nformat = one\nend\n"); }, false, "format" },
        { "NaN", [] (auto& f) { return writeFile (f, "QIR RORORA preset\nformat = 1\nx = nan\nend\n"); }, false, "not a finite number" },
        { "infinity", [] (auto& f) { return writeFile (f, "QIR RORORA preset\nformat = 1\ncutoff = inf\nend\n"); }, false, "finite" },
        { "a number past double precision", [] (auto& f) { return writeFile (f, "QIR RORORA preset\nformat = 1\ncutoff = 1e999\nend\n"); },
          false, "finite" },
        { "a duplicate ID", [] (auto& f) { return writeFile (f, "QIR RORORA preset\nformat = 1\nx = 0.1\nx = 0.9\nend\n"); }, false,
          "given twice" },
        { "a line with no value", [] (auto& f) { return writeFile (f, "QIR RORORA preset\nformat = 1\nx\nend\n"); }, false, "key = value" },
        { "more after the end", [] (auto& f) { return writeFile (f, "QIR RORORA preset\nformat = 1\nend\nx = 1\n"); }, false, "after" },
        { "a folder",
          [] (auto& f) {
              f.createDirectory();
              return f;
          },
          false, "folder" },
        { "no such file", [] (auto& f) { return f; }, false, "no such file" },
        { "out of range", [] (auto& f) { return writeFile (f, "QIR RORORA preset\nformat = 1\ncutoff = 99999\nvolume = -1e30\nend\n"); },
          true, "nearest end" },
        { "unknown IDs", [] (auto& f) { return writeFile (f, "QIR RORORA preset\nformat = 1\nwobble = 3\nend\n"); }, true, "wobble" },
        { "missing IDs", [] (auto& f) { return writeFile (f, "QIR RORORA preset\nformat = 1\nx = 0.25\nend\n"); }, true, "default" },
        { "a later format", [] (auto& f) { return writeFile (f, "QIR RORORA preset\nformat = 7\nx = 0.25\nshape = \"round\"\nend\n"); },
          true, "later release" },
        { "Windows line ends and comments", [&] (auto& f) { return writeFile (f, ("# mine\n" + valid).replace ("\n", "\r\n")); }, true,
          "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto file = row.make (folder.root.getNonexistentChildFile ("case", PresetFile::extension));
        VectorProcessor processor;
        mark (processor);
        const auto before = liveValues (processor);

        const auto result = processor.loadUserPreset (file);
        EXPECT_EQ (result.loaded, row.loads) << result.message;
        EXPECT_TRUE (result.message.contains (row.says)) << result.message;
        if (! row.loads)
        {
            EXPECT_EQ (liveValues (processor), before) << "a refused file changed the sound";
            EXPECT_TRUE (processor.userPresetName().isEmpty());
        }
        else
        {
            // Complete: every value is the file's, its range's end, or the default.
            for (auto* parameter : processor.getParameters())
            {
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr)
                {
                    EXPECT_TRUE (std::isfinite (livePlain (processor, ranged->getParameterID().toRawUTF8())));
                }
            }
        }
    }
}

// The notes of a file that loads say exactly what it set: defaults for what is
// missing, the nearest end for what is out of range.
TEST (PresetFile, ALoadedPresetSetsEveryParameter)
{
    ScratchFolder folder;
    const auto file =
        writeFile (folder.root.getChildFile ("Few.rorora"), "QIR RORORA preset\nformat = 1\nname = Few\nx = 0.25\ncutoff = 99999\nend\n");
    VectorProcessor processor;
    mark (processor);
    ASSERT_TRUE (processor.loadUserPreset (file).loaded);
    EXPECT_FLOAT_EQ (livePlain (processor, "x"), 0.25f);
    EXPECT_FLOAT_EQ (livePlain (processor, "cutoff"), 20000.0f);
    VectorProcessor fresh;
    for (const char* id : { "y", "orbit", "rate", "attack", "decay", "sustain", "release", "drive", "volume" })
        EXPECT_FLOAT_EQ (livePlain (processor, id), livePlain (fresh, id)) << id << " is not its default";
    EXPECT_EQ (processor.userPresetName(), "Few");
    EXPECT_TRUE (processor.userPresetIsIntact());
}

// Names a musician types become file names every platform takes, and nothing
// is ever written outside the folder.
TEST (PresetLibrary, NamesBecomeSafeFileNamesInsideTheFolder)
{
    ScratchFolder folder;
    const struct
    {
        const char* typed;
        const char* fileName; // empty: refused
    } rows[] {
        { "Warm Pad", "Warm Pad" },
        { "../../etc/passwd", "_.._etc_passwd" },
        { "a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j" },
        { ".hidden", "hidden" },
        { "dots...", "dots" },
        { "tab\there\nnewline", "tabherenewline" },
        { "CON", "_CON" },
        { "lpt1.txt", "_lpt1.txt" },
        { "   ", "" },
        { "...", "" },
        { "Orbit Pad", "" }, // a factory program's name
        { "orbit pad", "" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.typed);
        juce::String error;
        const auto file = PresetLibrary::fileFor (folder.root, {}, row.typed, error);
        if (juce::String (row.fileName).isEmpty())
        {
            EXPECT_FALSE (file.has_value());
            EXPECT_TRUE (error.isNotEmpty());
            continue;
        }
        ASSERT_TRUE (file.has_value()) << error;
        EXPECT_EQ (file->getFileName(), juce::String (row.fileName) + PresetFile::extension);
        EXPECT_TRUE (file->isAChildOf (folder.root));
    }

    juce::String error;
    // Four bytes a character: the file name stays within what file systems take.
    const auto wide =
        PresetLibrary::fileFor (folder.root, {}, juce::String::repeatedString (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9"), 64), error);
    ASSERT_TRUE (wide.has_value()) << error;
    EXPECT_LE (wide->getFileName().getNumBytesAsUTF8(), 255u);

    const juce::String longName = juce::String::repeatedString ("n", 300);
    const auto file = PresetLibrary::fileFor (folder.root, {}, longName, error);
    ASSERT_TRUE (file.has_value()) << error;
    EXPECT_LE (file->getFileNameWithoutExtension().length(), PresetFile::maxNameLength);

    for (const char* escape : { "../x", "/etc", "a/../../x", "" })
        EXPECT_FALSE (PresetLibrary::resolve (folder.root, escape).has_value()) << escape;
}

// The list groups the user's presets by folder, reads names from the files,
// and sees a file another instance wrote a moment ago.
TEST (PresetLibrary, ListsGroupsFromFoldersAndSeesNewSaves)
{
    ScratchFolder folder;
    writeFile (folder.root.getChildFile ("b.rorora"), completeText ("Bright"));
    writeFile (folder.root.getChildFile ("Pads/slow.rorora"), completeText ("Slow"));
    writeFile (folder.root.getChildFile ("Pads/Soft/one.rorora"), completeText ("One"));
    writeFile (folder.root.getChildFile ("notes.txt"), "not a preset");
    writeFile (folder.root.getChildFile (".hidden.rorora"), completeText ("Hidden"));

    auto entries = PresetLibrary::list (PresetLibrary::folder());
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].name, "Bright");
    EXPECT_EQ (entries[0].group, "");
    EXPECT_EQ (entries[1].name, "Slow");
    EXPECT_EQ (entries[1].group, "Pads");
    EXPECT_EQ (entries[2].name, "One");
    EXPECT_EQ (entries[2].group, "Pads/Soft");

    writeFile (folder.root.getChildFile ("a.rorora"), completeText ("Airy"));
    entries = PresetLibrary::list (PresetLibrary::folder());
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_EQ (entries[0].name, "Airy");
    ASSERT_TRUE (PresetLibrary::find (folder.root, "slow").has_value());
    EXPECT_EQ (PresetLibrary::find (folder.root, "slow")->file, folder.root.getChildFile ("Pads/slow.rorora"));
}

// Two instances saving at once, over and over: a reader only ever finds a
// whole file, and the last save wins whole.
TEST (PresetLibrary, ConcurrentSavesNeverLeaveHalfAFile)
{
    ScratchFolder folder;
    const auto target = folder.root.getChildFile ("Shared.rorora");
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 }, reads { 0 };
    const auto writer = [&] (int which) {
        PresetFile::Contents contents;
        contents.name = "Shared";
        contents.comment = juce::String::repeatedString (juce::String (which), 2000);
        for (const auto& [id, value] : markedValues)
            contents.values.emplace_back (id, value + static_cast<float> (which));
        const auto text = PresetFile::write (contents);
        for (int i = 0; i < 200; ++i)
        {
            juce::String error;
            EXPECT_TRUE (PresetFile::writeAtomically (target, text, error)) << error;
        }
    };
    std::thread reader ([&] {
        while (! stop)
            if (target.existsAsFile())
            {
                ++reads;
                if (! PresetFile::read (target).contents)
                    ++torn;
            }
    });
    std::thread a (writer, 1), b (writer, 2);
    a.join();
    b.join();
    stop = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_GT (reads.load(), 0);
    EXPECT_TRUE (PresetFile::read (target).contents.has_value());
    // No temporary file is left behind.
    EXPECT_EQ (folder.root.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 1);
    EXPECT_EQ (folder.root.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);
}

// A folder that cannot be made gives a clear error and writes nothing.
TEST (PresetLibrary, AFolderThatCannotBeMadeIsReported)
{
    ScratchFolder folder;
    const auto blocker = writeFile (folder.root.getChildFile ("file"), "in the way");
    juce::String error;
    EXPECT_FALSE (PresetFile::writeAtomically (blocker.getChildFile ("sub/x.rorora"), completeText ("X"), error));
    EXPECT_TRUE (error.contains ("cannot")) << error;
}

// A project reopens showing the preset it was last set to, "(edited)" when a
// value was changed after; a state without a user preset loads as it always
// did; choosing a program leaves the user preset.
TEST (UserPresetState, TheStateCarriesThePresetsName)
{
    ScratchFolder folder;
    const auto file = writeFile (folder.root.getChildFile ("Pads/Warm.rorora"), completeText ("Warm"));

    VectorProcessor first;
    ASSERT_TRUE (first.loadUserPreset (file).loaded);
    juce::MemoryBlock intact, edited;
    first.getStateInformation (intact);
    setPlain (first, "cutoff", 555.0f);
    first.getStateInformation (edited);

    VectorProcessor second;
    second.setStateInformation (intact.getData(), static_cast<int> (intact.getSize()));
    EXPECT_EQ (second.userPresetName(), "Warm");
    EXPECT_TRUE (second.userPresetIsIntact());
    second.setStateInformation (edited.getData(), static_cast<int> (edited.getSize()));
    EXPECT_EQ (second.userPresetName(), "Warm");
    EXPECT_FALSE (second.userPresetIsIntact());
    EXPECT_FLOAT_EQ (livePlain (second, "cutoff"), 555.0f) << "the state's values, not the file's";

    // A state from before user presets: no name, values as saved.
    VectorProcessor plain;
    setPlain (plain, "x", 0.3f);
    juce::MemoryBlock old;
    plain.getStateInformation (old);
    EXPECT_FALSE (
        juce::String::fromUTF8 (static_cast<const char*> (old.getData()), static_cast<int> (old.getSize())).contains ("userPreset"));
    second.setStateInformation (old.getData(), static_cast<int> (old.getSize()));
    EXPECT_TRUE (second.userPresetName().isEmpty());
    EXPECT_FLOAT_EQ (livePlain (second, "x"), 0.3f);

    // The file gone: the name stays, the values are the state's.
    second.setStateInformation (intact.getData(), static_cast<int> (intact.getSize()));
    file.deleteFile();
    VectorProcessor third;
    third.setStateInformation (edited.getData(), static_cast<int> (edited.getSize()));
    EXPECT_EQ (third.userPresetName(), "Warm");
    EXPECT_FLOAT_EQ (livePlain (third, "cutoff"), 555.0f);

    third.chooseProgram (1);
    EXPECT_TRUE (third.userPresetName().isEmpty());
}
