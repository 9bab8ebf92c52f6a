/*
 * Reads, checks and writes the plain-text preset format, and cleans names and file names for the
 * library. read() holds the raw bytes to a size, to having no NUL bytes and to valid UTF-8. It
 * then hands the text to parse(), which walks it line by line and either fills a Contents or
 * refuses with a single error, adding notes for what it loaded but did not take as given. write()
 * produces the text, and writeAtomically() puts it on disk through a temporary file. cleanName()
 * is applied to names both when parsing and when writing.
 */
#include "plugin/presets/PresetFile.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

namespace PresetFile
{
namespace
{
// Control characters are the C0 range, DEL with the C1 range, and the Unicode line and paragraph
// separators, any of which could split a name across lines or hide in it.
bool isControl (juce::juce_wchar c) { return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029; }

// A decimal number as C and every language write it; no "nan", "inf" or hex.
bool isPlainNumber (const juce::String& text)
{
    // Takes an optional sign, then digits with an optional fraction, then an optional exponent:
    // ".5", "5." and "-1e-3" pass, while "-", "1e" and "1.2.3" fail, the last because characters
    // remain after the number.
    auto p = text.getCharPointer();
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    while (juce::CharacterFunctions::isDigit (*p))
        ++p, ++digits;
    if (*p == '.')
    {
        ++p;
        while (juce::CharacterFunctions::isDigit (*p))
            ++p, ++digits;
    }
    // Needs a digit in the whole or fraction part, so a lone sign, a lone point or an empty string
    // is refused.
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        // An exponent marker needs a digit after its optional sign.
        if (! juce::CharacterFunctions::isDigit (*p))
            return false;
        while (juce::CharacterFunctions::isDigit (*p))
            ++p;
    }
    return p.isEmpty();
}

bool isIdentifier (const juce::String& key)
{
    // IDs are 1 to 32 characters and start with a letter; containsOnly limits them to ASCII
    // letters, digits and underscores, even where isLetter would allow another first letter.
    if (key.isEmpty() || key.length() > 32 || ! juce::CharacterFunctions::isLetter (key[0]))
        return false;
    return key.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }
} // namespace

Reading parse (const juce::String& text)
{
    Reading reading;
    // Every refusal goes through here, so contents is empty whenever error is set; the caller gets
    // a copy of the reading.
    const auto refuse = [&reading] (const juce::String& why) {
        reading.contents.reset();
        reading.error = why;
        return reading;
    };
    if (text.trim().isEmpty())
        return refuse ("the file is empty");

    juce::StringArray lines;
    lines.addLines (text);
    // A file cut off in a copy usually breaks off mid-line: say what happened, not what the broken line lacks.
    juce::StringArray meaningful;
    for (const auto& line : lines)
        if (line.trim().isNotEmpty() && ! line.trim().startsWithChar ('#'))
            meaningful.add (line.trim());
    // A file that starts correctly but has no "end" line anywhere is reported as cut off, before
    // the loop can stop at its broken last line with a less telling error. An all-comment file
    // fails the first test here and is refused later for its missing first line.
    if (meaningful[0] == firstLine && meaningful[meaningful.size() - 1] != "end" && ! meaningful.contains ("end"))
        return refuse ("cut off: the file does not end with " + quoted ("end"));
    Contents contents;
    bool sawFirstLine = false, sawFormat = false, sawEnd = false;
    std::set<juce::String> seen;
    juce::StringArray skipped;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        // Numbers count from 1 and include blank and comment lines, so they match an editor's.
        const auto at = "line " + juce::String (i + 1) + ": ";
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        if (! sawFirstLine)
        {
            if (line != firstLine)
                return refuse ("not a QIR RORORA preset (it does not begin with " + quoted (firstLine) + ")");
            sawFirstLine = true;
            continue;
        }
        // Only blank and comment lines may follow "end".
        if (sawEnd)
            return refuse (at + "more after " + quoted ("end"));
        if (line == "end")
        {
            sawEnd = true;
            continue;
        }

        const int equals = line.indexOfChar ('=');
        // -1 means no '=', and 0 means an empty key, since the line is already trimmed.
        if (equals <= 0)
            return refuse (at + "not " + quoted ("key = value"));
        const auto key = line.substring (0, equals).trim();
        const auto value = line.substring (equals + 1).trim();
        // Duplicates are found on the raw key with case counted, so a second "name" or "format" is
        // refused just as a repeated parameter is.
        if (! seen.insert (key).second)
            return refuse (at + quoted (key) + " is given twice");

        if (key == "format")
        {
            // The version is 1 to 6 digits with a value of at least 1: "0" and "000" are refused,
            // and so is "1000000" by its length.
            if (! value.containsOnly ("0123456789") || value.isEmpty() || value.length() > 6 || value.getIntValue() < 1)
                return refuse (at + "the format is not a version number");
            contents.format = value.getIntValue();
            sawFormat = true;
        }
        else if (key == "name")
            contents.name = cleanName (value);
        else if (key == "author")
            contents.author = cleanName (value);
        else if (key == "comment")
            contents.comment = value.removeCharacters ("\r\n").substring (0, 1000);
        else if (! isIdentifier (key))
            return refuse (at + quoted (key) + " is not a parameter ID");
        else if (! isPlainNumber (value) || ! std::isfinite (value.getDoubleValue()))
        {
            // A later format may hold other kinds of value; this one's values are numbers.
            if (! sawFormat || contents.format <= formatVersion)
                return refuse (at + "the value of " + quoted (key) + " is not a finite number");
            // A value that is not a number is skipped only when a format line above it named a
            // later version; a format line further down does not help, because sawFormat is still
            // false when the value is read.
            skipped.add (key);
        }
        else
            contents.values.emplace_back (key, value.getDoubleValue());
    }

    // Here a file with only blank and comment lines is refused for its missing first line, and one
    // without a format line for that.
    if (! sawFirstLine)
        return refuse ("not a QIR RORORA preset (it does not begin with " + quoted (firstLine) + ")");
    if (! sawFormat)
        return refuse ("no " + quoted ("format = ...") + " line");
    if (! sawEnd)
        return refuse ("cut off: the file does not end with " + quoted ("end"));

    // Contents keeps the later format number, but write() always writes formatVersion.
    if (contents.format > formatVersion)
        reading.notes.add ("made by a later release (format " + juce::String (contents.format) + "): loaded what this one knows");
    if (! skipped.isEmpty())
        reading.notes.add ("not read: " + skipped.joinIntoString (", "));
    reading.contents = std::move (contents);
    return reading;
}

Reading read (const juce::File& file)
{
    // This refusal only puts the file name in front of the reason; contents is empty at every
    // call, and parse's own refusal also leaves it empty.
    Reading reading;
    const auto refuse = [&reading, &file] (const juce::String& why) {
        reading.error = file.getFileName() + ": " + why;
        return reading;
    };
    if (file.isDirectory())
        return refuse ("a folder, not a preset file");
    if (! file.existsAsFile())
        return refuse ("no such file");
    // The size on disk is checked before opening, so an oversized file is refused without being
    // read.
    if (file.getSize() > maxBytes)
        return refuse ("too large for a preset (" + juce::File::descriptionOfSizeInBytes (file.getSize()) + ")");

    juce::MemoryBlock bytes;
    {
        juce::FileInputStream stream (file);
        if (! stream.openedOk())
            return refuse ("cannot be read (" + stream.getStatus().getErrorMessage() + ")");
        // Read to the limit and one byte more: a file that grew since is caught too.
        if (stream.readIntoMemoryBlock (bytes, static_cast<juce::pointer_sized_int> (maxBytes + 1)) > static_cast<size_t> (maxBytes))
            return refuse ("too large for a preset");
    }
    const auto* chars = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    // A NUL byte marks binary data rather than text.
    if (size > 0 && std::memchr (chars, 0, size) != nullptr)
        return refuse ("not a text file");
    if (! juce::CharPointer_UTF8::isValidString (chars, static_cast<int> (size)))
        return refuse ("not UTF-8 text");

    reading = parse (juce::String::fromUTF8 (chars, static_cast<int> (size)));
    if (! reading.contents)
        return refuse (reading.error);
    // A missing or empty name is taken from the file: "Warm Pad.rorora" with "name = " loads as
    // "Warm Pad".
    if (reading.contents->name.isEmpty())
        reading.contents->name = cleanName (file.getFileNameWithoutExtension());
    return reading;
}

juce::String write (const Contents& contents)
{
    // Always writes the current formatVersion and a name line, which is empty if the name cleans
    // to nothing; author and comment lines appear only when they are non-empty.
    juce::String text;
    text << firstLine << "\n";
    text << "format = " << formatVersion << "\n";
    text << "name = " << cleanName (contents.name) << "\n";
    if (cleanName (contents.author).isNotEmpty())
        text << "author = " << cleanName (contents.author) << "\n";
    if (const auto comment = contents.comment.removeCharacters ("\r\n").trim(); comment.isNotEmpty())
        text << "comment = " << comment << "\n";
    // The shortest text that reads back as the same single-precision value
    // the parameter holds, whatever the locale.
    for (const auto& [id, value] : contents.values)
    {
        // to_chars gets one byte less than the zeroed buffer, and the length is taken from the
        // returned pointer: 0.1f is written as "0.1".
        char number[32] {};
        const auto written = std::to_chars (number, number + sizeof (number) - 1, static_cast<float> (value));
        text << id << " = " << juce::String (number, static_cast<size_t> (written.ptr - number)) << "\n";
    }
    text << "end\n";
    return text;
}

juce::StringArray adjustments (const juce::StringArray& missing, const juce::StringArray& clamped, const juce::StringArray& unknown)
{
    // Each non-empty list becomes one note, always in the order missing, clamped, unknown; with
    // all three empty there are no notes.
    juce::StringArray notes;
    if (! missing.isEmpty())
        notes.add ("not in the file, set to the default: " + missing.joinIntoString (", "));
    if (! clamped.isEmpty())
        notes.add ("outside the range, set to its nearest end: " + clamped.joinIntoString (", "));
    if (! unknown.isEmpty())
        notes.add ("not a parameter of this release, ignored: " + unknown.joinIntoString (", "));
    return notes;
}

juce::String cleanName (const juce::String& name)
{
    // Control characters are dropped before trimming, so "\tPad\n" becomes "Pad".
    juce::String clean;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isControl (*p))
            clean += *p;
    clean = clean.trim();
    // The cut counts characters, not bytes, and trimEnd keeps it from leaving a trailing space
    // when the last kept character is one.
    if (clean.length() > maxNameLength)
        clean = clean.substring (0, maxNameLength).trimEnd();
    return clean;
}

juce::String safeFileName (const juce::String& name)
{
    const auto clean = cleanName (name);
    juce::String safe;
    for (auto p = clean.getCharPointer(); ! p.isEmpty(); ++p)
        safe += juce::String ("/\\:*?\"<>|").containsChar (*p) ? juce::juce_wchar ('_') : *p;
    // No hidden files, and nothing Windows would silently trim.
    // File systems count bytes (255 at most), and a name may be four-byte characters.
    while (safe.getNumBytesAsUTF8() > 200)
        safe = safe.dropLastCharacters (1);
    // Trimming comes after the byte cut, so the cut cannot leave a trailing dot or space:
    // "..Pad.." becomes "Pad".
    safe = safe.trimCharactersAtStart (". ").trimCharactersAtEnd (". ");
    if (safe.isEmpty())
        return {};

    // Device names Windows reserves whatever the extension.
    static const juce::StringArray reserved { "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
                                              "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
    // Tests the part before the first dot, with trailing spaces removed and case ignored: "con",
    // "Com1.x" and "LPT3 .a" all gain a leading '_'.
    if (reserved.contains (safe.upToFirstOccurrenceOf (".", false, false).trimEnd(), true))
        safe = "_" + safe;
    return safe;
}

bool writeAtomically (const juce::File& target, const juce::String& text, juce::String& error)
{
    const auto folder = target.getParentDirectory();
    if (const auto made = folder.createDirectory(); made.failed())
    {
        error = "cannot make the folder " + folder.getFullPathName() + " (" + made.getErrorMessage() + ")";
        return false;
    }
    // The hidden temporary file sits beside the target, so the final rename stays within one
    // folder; any early return leaves it to the TemporaryFile to delete.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // The stream lives in its own block so that it is closed before the rename.
        juce::FileOutputStream stream (temporary.getFile());
        // Writes UTF-8 with no byte-order mark and with "\n" line ends; the comma operator flushes
        // first, so a failed flush shows in the status.
        if (! stream.openedOk() || ! stream.writeText (text, false, false, "\n") || (stream.flush(), stream.getStatus().failed()))
        {
            error = "cannot write in " + folder.getFullPathName() + " (" + stream.getStatus().getErrorMessage() + ")";
            return false;
        }
    }
    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + target.getFullPathName();
        return false;
    }
    return true;
}
} // namespace PresetFile
