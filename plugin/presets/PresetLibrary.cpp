/*
 * Finds the shared preset folder and walks it into a sorted list of entries, reading each preset's
 * name from its own file. It maps files to slash-separated paths below the folder and back,
 * refusing any path that would leave it. It also chooses the file for a new preset name after
 * ruling out empty, factory and unusable names. Nothing is kept between calls, so every lookup
 * walks the folder again.
 */
#include "plugin/presets/PresetLibrary.h"
#include "plugin/Presets.h"

#include <algorithm>

namespace PresetLibrary
{
namespace
{
// Enough for any collection; a folder of millions, or a link that loops,
// cannot stall the box.
constexpr int maxDepth = 4;
// Counts the entries taken plus the children buffered for the folder being read.
constexpr size_t maxEntries = 5000;

// Root has depth 0, so presets up to four subfolder levels below it are listed.
void collect (const juce::File& root, const juce::File& dir, int depth, std::vector<Entry>& entries)
{
    if (depth > maxDepth)
        return;
    juce::Array<juce::File> children;
    for (const auto& child :
         juce::RangedDirectoryIterator (dir, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
    {
        // Children are buffered before any recursion, so only one directory iterator is open at a
        // time; counting the buffered ones stops reading a huge folder once the cap could be
        // reached.
        if (entries.size() + static_cast<size_t> (children.size()) >= maxEntries)
            break;
        children.add (child.getFile());
    }
    for (const auto& child : children)
    {
        // Dot-names are skipped here as well as through ignoreHiddenFiles.
        if (child.getFileName().startsWithChar ('.') || entries.size() >= maxEntries)
            continue;
        if (child.isDirectory())
        {
            // Linked folders are not followed, so a link back up the tree cannot repeat entries.
            if (! child.isSymbolicLink())
                collect (root, child, depth + 1, entries);
            continue;
        }
        if (! child.hasFileExtension (PresetFile::extension))
            continue;
        Entry entry;
        entry.file = child;
        entry.group = child.getParentDirectory() == root ? juce::String() : relativePath (root, child.getParentDirectory());
        // Each listed file is read in full; a refused file is still listed, under its cleaned file
        // name.
        const auto reading = PresetFile::read (child);
        entry.name = reading.contents ? reading.contents->name : PresetFile::cleanName (child.getFileNameWithoutExtension());
        entries.push_back (std::move (entry));
    }
}
} // namespace

juce::File folder()
{
    // An empty or relative RORORA_PRESET_DIR is ignored.
    if (const auto chosen = juce::SystemStats::getEnvironmentVariable ("RORORA_PRESET_DIR", {}); juce::File::isAbsolutePath (chosen))
        return juce::File (chosen);
#if JUCE_MAC
    return juce::File ("~/Library/Audio/Presets/QIR Audio/QIR RORORA");
#elif JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("QIR Audio/QIR RORORA/Presets");
#else
    // The XDG base directories: a relative XDG_DATA_HOME is to be ignored.
    juce::File data ("~/.local/share");
    if (const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}); juce::File::isAbsolutePath (xdg))
        data = juce::File (xdg);
    return data.getChildFile ("qir-rorora/presets");
#endif
}

std::vector<Entry> list (const juce::File& root)
{
    std::vector<Entry> entries;
    if (root.isDirectory())
        collect (root, root, 0, entries);
    // The top level (empty group) sorts before every group; groups, then names, follow natural
    // order, so "Pad 2" comes before "Pad 10". The stable sort keeps the walk's order for equal
    // names.
    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) {
        if (a.group != b.group)
            return a.group.isEmpty() || (b.group.isNotEmpty() && a.group.compareNatural (b.group) < 0);
        return a.name.compareNatural (b.name) < 0;
    });
    return entries;
}

std::optional<Entry> find (const juce::File& root, const juce::String& name)
{
    // The first match in sorted order wins, so a top-level preset beats a grouped one of the same
    // name; only the requested name is trimmed.
    for (auto& entry : list (root))
        if (entry.name.equalsIgnoreCase (name.trim()))
            return entry;
    return std::nullopt;
}

juce::String relativePath (const juce::File& root, const juce::File& file)
{
    return file.getRelativePathFrom (root).replaceCharacter ('\\', '/');
}

std::optional<juce::File> resolve (const juce::File& root, const juce::String& relative)
{
    // Refuses an empty, absolute or backslashed path, and any empty, "." or ".." segment, so
    // "a//b", "a/" and "../x" give nothing; isAChildOf then checks the joined file.
    if (relative.isEmpty() || juce::File::isAbsolutePath (relative) || relative.containsChar ('\\'))
        return std::nullopt;
    for (const auto& part : juce::StringArray::fromTokens (relative, "/", {}))
        if (part.isEmpty() || part == "." || part == "..")
            return std::nullopt;
    const auto file = root.getChildFile (relative);
    if (! file.isAChildOf (root))
        return std::nullopt;
    return file;
}

bool isFactoryName (const juce::String& name)
{
    // The cleaned name is compared with each factory name, ignoring case.
    for (const auto& preset : Presets::getFactoryPresets())
        if (preset.name.equalsIgnoreCase (PresetFile::cleanName (name)))
            return true;
    return false;
}

std::optional<juce::File> fileFor (const juce::File& root, const juce::String& group, const juce::String& name, juce::String& error)
{
    // The checks run in this order: empty name, factory name, no file name left, unknown group,
    // and finally whether the file lies below root.
    if (PresetFile::cleanName (name).isEmpty())
    {
        error = "a preset needs a name";
        return std::nullopt;
    }
    if (isFactoryName (name))
    {
        error = "\"" + PresetFile::cleanName (name) + "\" is a factory program's name";
        return std::nullopt;
    }
    const auto fileName = PresetFile::safeFileName (name);
    if (fileName.isEmpty())
    {
        error = "\"" + name + "\" leaves nothing to name a file with";
        return std::nullopt;
    }
    auto dir = root;
    if (group.isNotEmpty())
    {
        const auto resolved = resolve (root, group);
        if (! resolved)
        {
            error = "no such group";
            return std::nullopt;
        }
        dir = *resolved;
    }
    const auto file = dir.getChildFile (fileName + PresetFile::extension);
    if (! file.isAChildOf (root))
    {
        error = "outside the preset folder";
        return std::nullopt;
    }
    return file;
}
} // namespace PresetLibrary
