#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// One sound in a file of its own, plain text a musician can read, mail and
// keep under version control (docs/presets.md describes it):
//
//     QIR RORORA preset
//     format = 1
//     name = Warm Pad
//     author = Ann
//     x = 0.5
//     ...
//     end
//
// Reading never trusts the file: it is held to a size, to UTF-8, to one
// value per key and to finite numbers, and it must end with "end", so that a
// file cut off in a copy is refused rather than half loaded.
namespace PresetFile
{
inline constexpr int formatVersion = 1;
inline constexpr const char* extension = ".rorora";
inline constexpr const char* firstLine = "QIR RORORA preset";
// Far above any preset (a few hundred bytes), far below what could hurt.
inline constexpr juce::int64 maxBytes = 64 * 1024;
// Characters of a name, as the box and a file system can show it.
inline constexpr int maxNameLength = 64;

struct Contents
{
    juce::String name, author, comment;
    int format = formatVersion;
    // Plain values by parameter ID, in the file's order.
    std::vector<std::pair<juce::String, double>> values;
};

struct Reading
{
    std::optional<Contents> contents; // empty: refused, and error says why
    juce::String error;
    // What a loaded file did not give as it is: a later format, unknown IDs.
    juce::StringArray notes;
};

Reading parse (const juce::String& text);
// The file's name stands in for a name the file lacks.
Reading read (const juce::File& file);
juce::String write (const Contents& contents);

// What loading set other than the file says, in the words every loader uses:
// the IDs it lacked (defaults), held to their range, and did not know.
juce::StringArray adjustments (const juce::StringArray& missing, const juce::StringArray& clamped, const juce::StringArray& unknown);

// A name as the box shows it and the file keeps it: one line, no control
// characters, trimmed, at most maxNameLength characters. Empty when nothing is left.
juce::String cleanName (const juce::String& name);
// A file name (without extension) for a preset name that every platform
// accepts and that stays inside its folder: no separators, no leading dot, no
// reserved device names. Empty when nothing is left.
juce::String safeFileName (const juce::String& name);

// Writes a temporary file beside the target and renames it over the target,
// so that a reader, or a second writer, never finds half a file.
bool writeAtomically (const juce::File& target, const juce::String& text, juce::String& error);
} // namespace PresetFile
