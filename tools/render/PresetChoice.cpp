/*
 * Turns what --preset or --preset-file names into either a factory program index or a user
 * preset's contents, and turns preset contents into parameter settings set through the host.
 * choosePreset tries findProgram first, then the user preset library, and otherwise builds an
 * error that lists every program and some user presets. planPreset walks Params::all against the
 * parameters describeParameters found: it gives absent values their default, clamps values in
 * single precision and notes IDs no known parameter has; applyPreset hands the result to
 * setPlainValues. presetOfState goes the other way, from a saved state to preset contents, and
 * describeUserPresets tells which library entries --preset cannot reach.
 */
#include "tools/render/PresetChoice.h"

#include "plugin/Parameters.h"
#include "plugin/presets/PresetLibrary.h"

#include <algorithm>

namespace render
{
namespace
{
// Enough names for a message to help; --list shows them all.
constexpr int namesInAMessage = 10;

juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

// PresetFile::read begins its reasons with the file's name; a message here names the whole path.
juce::String reasonOf (const PresetFile::Reading& reading, const juce::File& file)
{
    const auto prefix = file.getFileName() + ": ";
    // For a file "a.txt", the error "a.txt: bad line" becomes "bad line"; an error without that
    // prefix passes unchanged.
    return reading.error.startsWith (prefix) ? reading.error.substring (prefix.length()) : reading.error;
}

juce::String displayName (const PresetLibrary::Entry& entry) { return entry.group.isEmpty() ? entry.name : entry.group + "/" + entry.name; }
} // namespace

PresetChoice choosePreset (juce::AudioPluginInstance& instance, const juce::String& nameOrIndex)
{
    PresetChoice choice;
    // A factory program wins over a user preset of the same name, which is why describeUserPresets
    // remarks on such presets.
    if ((choice.program = findProgram (instance, nameOrIndex)))
        return choice;

    const auto root = PresetLibrary::folder();
    if (const auto entry = PresetLibrary::find (root, nameOrIndex))
    {
        const auto reading = PresetFile::read (entry->file);
        // A found preset that cannot be read gives its own error naming the full path, rather than
        // the unknown-preset message below.
        if (! reading.contents)
        {
            choice.error = "the user preset '" + nameOrIndex + "' (" + entry->file.getFullPathName()
                           + ") cannot be loaded: " + reasonOf (reading, entry->file);
            return choice;
        }
        choice.preset = reading.contents;
        choice.file = entry->file;
        choice.notes = reading.notes;
        return choice;
    }

    juce::StringArray programs;
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        programs.add (juce::String (i) + " " + quoted (instance.getProgramName (i)));
    // Every program is listed as its index and quoted name, e.g. 0 "Init", 1 "Bass".
    choice.error = "unknown preset '" + nameOrIndex + "'; the presets are " + programs.joinIntoString (", ");

    const auto entries = PresetLibrary::list (root);
    if (entries.empty())
    {
        choice.error += "; there are no user presets in " + root.getFullPathName();
        return choice;
    }
    juce::StringArray names;
    for (const auto& entry : entries)
        if (names.size() < namesInAMessage)
            names.add (quoted (displayName (entry)));
    choice.error += "; the user presets in " + root.getFullPathName() + " are " + names.joinIntoString (", ");
    if (entries.size() > static_cast<size_t> (names.size()))
        choice.error += " and " + juce::String (static_cast<int> (entries.size()) - names.size()) + " more (--list shows them all)";
    return choice;
}

PresetChoice readPresetFile (const juce::File& file)
{
    PresetChoice choice;
    const auto reading = PresetFile::read (file);
    if (! reading.contents)
    {
        choice.error = "cannot load the preset file " + file.getFullPathName() + ": " + reasonOf (reading, file);
        return choice;
    }
    choice.preset = reading.contents;
    choice.file = file;
    choice.notes = reading.notes;
    return choice;
}

PresetPlan planPreset (const std::vector<ParameterInfo>& parameters, const PresetFile::Contents& preset)
{
    PresetPlan plan;
    juce::StringArray missing, clamped, unknown;
    // The settings follow Params::all order, one for each ID the instance also describes; an ID no
    // described parameter has is skipped and not noted.
    for (const auto* id : Params::all)
    {
        const auto info = std::find_if (parameters.begin(), parameters.end(), [id] (const ParameterInfo& p) { return p.id == id; });
        if (info == parameters.end())
            continue;
        const auto given = std::find_if (preset.values.begin(), preset.values.end(), [id] (const auto& v) { return v.first == id; });
        if (given == preset.values.end())
        {
            missing.add (id);
            // No plain value means the parameter goes back to its default when setPlainValues sets
            // it.
            plan.settings.push_back ({ &*info, std::nullopt });
            continue;
        }
        // In the single precision the plug-in keeps, as its own loading compares:
        // a number beyond it becomes an infinity, which clamps to the end.
        const auto plain = static_cast<float> (given->second);
        // Both sides are floats, so a value that only loses precision is not noted; with a range
        // of 0 to 1, a file value of 1.5 is kept as 1.0 and noted as clamped.
        const auto kept = juce::jlimit (static_cast<float> (info->minimum), static_cast<float> (info->maximum), plain);
        if (kept != plain)
            clamped.add (id);
        plan.settings.push_back ({ &*info, static_cast<double> (kept) });
    }
    // Unknown IDs come from the file itself; addIfNotAlreadyThere keeps an ID repeated in the file
    // from being noted twice.
    for (const auto& [id, value] : preset.values)
        if (std::none_of (std::begin (Params::all), std::end (Params::all), [&id = id] (const char* known) { return id == known; }))
            unknown.addIfNotAlreadyThere (id);

    plan.notes = PresetFile::adjustments (missing, clamped, unknown);
    return plan;
}

juce::StringArray applyPreset (juce::AudioPluginInstance& instance, const PresetFile::Contents& preset)
{
    // The settings point into this local vector, which lives until setPlainValues has returned.
    const auto parameters = describeParameters (instance);
    const auto plan = planPreset (parameters, preset);
    setPlainValues (instance, plan.settings);
    return plan.notes;
}

std::optional<PresetFile::Contents> presetOfState (const juce::MemoryBlock& state, const juce::String& name, juce::String& error)
{
    // An empty result, for a state not of this plug-in, fails on the first ID and names it.
    const auto values = plainValuesOf (state);
    PresetFile::Contents preset;
    preset.name = PresetFile::cleanName (name);
    // Values are written in Params::all order, and any ID the state lacks gives no preset at all
    // rather than a partial one.
    for (const auto* id : Params::all)
    {
        const auto kept = std::find_if (values.begin(), values.end(), [id] (const auto& v) { return v.first == id; });
        if (kept == values.end())
        {
            error = "the plug-in's state holds no value of " + juce::String (id) + " to save";
            return std::nullopt;
        }
        preset.values.emplace_back (id, kept->second);
    }
    return preset;
}

juce::String describeUserPresets (juce::AudioPluginInstance& instance)
{
    const auto root = PresetLibrary::folder();
    const auto entries = PresetLibrary::list (root);
    juce::String text;
    text << "\nUser presets (--preset NAME, or --preset-file FILE for any file), in " << root.getFullPathName() << ":\n";
    if (entries.empty())
        text << "  none yet: --save-preset saves one, as a " << PresetFile::extension << " file in that folder\n";

    juce::String group;
    juce::StringArray seen;
    for (const auto& entry : entries)
    {
        // A heading is written each time the group changes between consecutive entries, so entries
        // with no group that come first get no heading.
        if (entry.group != group)
            text << "  " << entry.group << "/\n";
        group = entry.group;

        // What --preset NAME would not reach, and why.
        juce::String remark;
        // One remark at most per entry, in this order: a factory program of that name, an earlier
        // entry of the same name (any case), then a file that cannot be read. A shadowed entry is
        // not read at all.
        if (const auto program = findProgram (instance, entry.name))
            remark = "--preset finds the factory program " + juce::String (*program) + " " + quoted (instance.getProgramName (*program))
                     + " first";
        else if (seen.contains (entry.name, true))
            remark = "--preset finds the one above first";
        else if (const auto reading = PresetFile::read (entry.file); ! reading.contents)
            remark = "cannot be loaded: " + reasonOf (reading, entry.file);
        // Every name is recorded, shadowed or not, so a later entry of the same name is marked as
        // shadowed.
        seen.add (entry.name);

        // Entries under a group heading are indented one step deeper.
        text << (group.isEmpty() ? "  " : "    ") << entry.name;
        if (remark.isNotEmpty())
            text << "  (" << remark << "; " << entry.file.getFullPathName() << ")";
        text << "\n";
    }
    return text;
}
} // namespace render
