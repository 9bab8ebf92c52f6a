/*
 * Checks the preset, the preset file and the fixed parameters against the plug-in, then builds the
 * list of settings to vary. It then writes options.drawJobs one-line JSON jobs, each drawing one
 * number per varied setting, in list order, from a generator seeded by the seed and the job's
 * number. The order of the list therefore decides which draw each setting gets.
 */
#include "tools/render/Draw.h"

#include "tools/render/Jobs.h"
#include "tools/render/Plugin.h"
#include "tools/render/PresetChoice.h"

#include <cmath>
#include <cstdint>

namespace render
{
namespace
{
// SplitMix64: small, and the same numbers on every machine and build (unlike
// the standard library's distributions).
struct Draw
{
    std::uint64_t state;
    double next()
    {
        state += 0x9e3779b97f4a7c15ull;
        auto z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        // The top 53 bits scaled by 2^-53 give every multiple of 2^-53 below 1 with equal chance.
        return static_cast<double> (z >> 11) * 0x1.0p-53; // [0, 1)
    }
};

struct Varied
{
    juce::String id;
    // An inclusive range.
    double low = 0.0, high = 1.0;
    bool whole = false; // a note's pitch or velocity
};

// Six significant digits, as --list shows values: short lines, and the value
// the job file says is the value the render is asked for.
double rounded (double value) { return formatNumber (value).getDoubleValue(); }
} // namespace

DrawnJobs drawJobs (juce::AudioPluginInstance& instance, const Options& options)
{
    DrawnJobs result;
    const auto parameters = describeParameters (instance);
    if (options.preset.isNotEmpty())
        if (const auto choice = choosePreset (instance, options.preset); choice.error.isNotEmpty())
            return { {}, choice.error };
    if (options.presetFile != juce::File())
        if (const auto choice = readPresetFile (options.presetFile); choice.error.isNotEmpty())
            return { {}, choice.error };
    for (const auto& [id, value] : options.parameters)
        if (const auto error = checkParameter (parameters, id, value); error.isNotEmpty())
            return { {}, error };
    // Case-insensitive, matching how --param ids are compared.
    auto isFixed = [&] (const juce::String& id) {
        for (const auto& fixed : options.parameters)
            if (fixed.first.equalsIgnoreCase (id))
                return true;
        return false;
    };

    // Without a MIDI file, each job plays one drawn note.
    const bool playsNote = options.midiFiles.empty();
    std::vector<Varied> varied;
    // With no --vary, every parameter that --param does not fix is varied over its full range.
    if (options.vary.empty())
        for (const auto& info : parameters)
        {
            if (! isFixed (info.id))
                varied.push_back ({ info.id, info.minimum, info.maximum });
        }
    for (const auto& [id, range] : options.vary)
    {
        const auto lowText = range.upToFirstOccurrenceOf (":", false, false);
        const auto highText = range.fromFirstOccurrenceOf (":", false, false);
        if (id == "pitch" || id == "velocity")
        {
            if (! playsNote)
                return { {}, "--vary " + id + " varies the note played without a MIDI file" };
            // Pitch runs from 0 and velocity from 1, both up to 127; an empty range means the full
            // range, and "60:72" means 60 through 72.
            const double bottom = id == "pitch" ? 0.0 : 1.0;
            const auto low = range.isEmpty() ? std::optional<double> (bottom) : parseNumber (lowText);
            const auto high = range.isEmpty() ? std::optional<double> (127.0) : parseNumber (highText);
            if (! low || ! high || *low != std::floor (*low) || *high != std::floor (*high) || *low < bottom || *high > 127.0
                || *low > *high)
                return { {}, "--vary " + id + "=LOW:HIGH wants whole numbers from " + juce::String (bottom, 0) + " to 127, low first" };
            varied.push_back ({ id, *low, *high, true });
            continue;
        }
        const ParameterInfo* found = nullptr;
        for (const auto& info : parameters)
            if (info.id.equalsIgnoreCase (id) || info.name.equalsIgnoreCase (id))
                found = &info;
        if (found == nullptr)
            return { {}, checkParameter (parameters, id, "0") };
        if (isFixed (found->id))
            return { {}, found->id + " is both set with --param and varied with --vary" };
        Varied v { found->id, found->minimum, found->maximum };
        if (range.isNotEmpty())
        {
            // Both ends must be valid values of the parameter, which is why parseQuantity below
            // can be dereferenced.
            for (const auto& text : { lowText, highText })
                if (const auto error = checkParameter (parameters, found->id, text); error.isNotEmpty())
                    return { {}, "--vary " + found->id + "=" + range + ": " + error };
            v.low = parseQuantity (lowText)->value;
            v.high = parseQuantity (highText)->value;
            if (v.low > v.high)
                return { {}, "--vary " + found->id + "=" + range + ": the low end comes first" };
        }
        varied.push_back (v);
    }

    // At least five digits, more when the count needs them: 250 jobs give "draw-00250", and 123456
    // jobs give six-digit names.
    const int digits = juce::jmax (5, juce::String (options.drawJobs).length());
    for (int k = 1; k <= options.drawJobs; ++k)
    {
        constexpr std::uint64_t spread = 0xd1b54a32d192ed03ull;
        const auto index = static_cast<std::uint64_t> (k);
        // Job k's draws depend only on the seed and k, so asking for more jobs leaves the earlier
        // ones unchanged.
        Draw draw { options.seed ^ (spread * index) };
        Note note;
        juce::DynamicObject::Ptr params (new juce::DynamicObject());
        // Fixed values go in first; varied ids never coincide with them, since that case is
        // excluded above.
        for (const auto& [id, value] : options.parameters)
            params->setProperty (id, value);
        for (const auto& v : varied)
        {
            const auto u = draw.next();
            if (v.id == "pitch" || v.id == "velocity")
                (v.id == "pitch" ? note.pitch : note.velocity) = static_cast<int> (v.low + std::floor (u * (v.high - v.low + 1.0)));
            else
                params->setProperty (v.id, rounded (juce::jlimit (v.low, v.high, v.low + u * (v.high - v.low))));
        }

        juce::DynamicObject::Ptr job (new juce::DynamicObject());
        if (playsNote)
            job->setProperty ("notes", notesToVar ({ note }));
        else
            job->setProperty ("midi", options.midiFiles.front().getFullPathName());
        job->setProperty ("output", "draw-" + juce::String (k).paddedLeft ('0', digits));
        if (options.stateIn != juce::File())
            job->setProperty ("state", options.stateIn.getFullPathName());
        if (options.preset.isNotEmpty())
            job->setProperty ("preset", options.preset);
        if (options.presetFile != juce::File())
            job->setProperty ("preset_file", options.presetFile.getFullPathName());
        job->setProperty ("params", params.get());
        result.lines.add (juce::JSON::toString (juce::var (job.get()), true));
    }
    return result;
}
} // namespace render
