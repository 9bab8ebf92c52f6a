/*
 * Loads the plug-in from a VST3 or LV2 bundle, lists and sets its parameters in plain units,
 * chooses programs and saves and restores its state. PluginSource inspects the bundle on its first
 * successful load and keeps that choice, either a VST3 description or an LV2 host, then makes a
 * new instance on each load. describeParameters reads each parameter's plain range back from its
 * own texts at 0 and 1; chooseValue checks a user's ID and value text against that range, and
 * setParameter and setPlainValues send the plain number as text so the plug-in converts it itself.
 * For LV2, every such path ends with deliverLv2Changes, which hands the changes over in a silent
 * block.
 */
#include "tools/render/Plugin.h"
#include "tools/render/Options.h"

#include "plugin/Parameters.h"

#include <cstdio>
#include <vector>

namespace render
{
namespace
{
// 16 MiB; loadState refuses larger files before reading them into memory.
constexpr juce::int64 maxStateBytes = 16 * 1024 * 1024;

// The VST3 wrapper publishes hashes of the plug-in's string IDs, LV2 URIs
// ending in them; Params::all are the ones we can name back.
bool hostIdMatches (const juce::String& hostId, const char* id)
{
    // LV2 names a parameter <plug-in URI>:<ID>.
    const auto hash = static_cast<juce::uint32> (juce::String (id).hashCode());
    // Accepts an LV2-style ":ID" suffix, or the ID's string hash either as an unsigned 32-bit
    // number or with its top bit cleared.
    return hostId.endsWith (":" + juce::String (id)) || hostId == juce::String (hash & 0x7fffffffu) || hostId == juce::String (hash);
}

juce::String hostIdOf (juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();
    // Parameters that are not hosted parameters are named by their index.
    return juce::String (parameter.getParameterIndex());
}

// LV2 parameter changes travel with the audio: one silent block hands them to
// the plug-in (so a saved state holds them); JUCE's LV2 hosting then starts
// the render afresh from that state.
void deliverLv2Changes (juce::AudioPluginInstance& instance)
{
    // Any format other than LV2 returns here untouched.
    if (instance.getPluginDescription().pluginFormatName != "LV2")
        return;
    // Falls back to 48 kHz and 512 frames when the instance reports no rate or block size.
    const double sampleRate = instance.getSampleRate() > 0.0 ? instance.getSampleRate() : 48000.0;
    const int blockSize = instance.getBlockSize() > 0 ? instance.getBlockSize() : 512;
    instance.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> silence (juce::jmax (1, instance.getTotalNumOutputChannels()), blockSize);
    silence.clear();
    juce::MidiBuffer noMidi;
    // One block of silence with no MIDI, then resources are released again.
    instance.processBlock (silence, noMidi);
    instance.releaseResources();
}

// The plug-in converts the plain number itself, through its own range and
// skew; ten digits carry any single-precision value whole.
void sendPlainValue (const ParameterInfo& info, double value)
{
    char plain[64];
    // e.g. 0.1234567891 is sent as "0.1234567891" and 1e-12 as "1e-12".
    std::snprintf (plain, sizeof (plain), "%.10g", value);
    info.parameter->setValueNotifyingHost (info.parameter->getValueForText (plain));
}

// An empty unit marks a normalised fraction, which parseQuantity also accepts as a percentage.
juce::String describeUnit (const ParameterInfo& info) { return info.unit.isEmpty() ? "fraction 0..1 (or %)" : info.unit; }

juce::String withUnit (double value, const juce::String& unit) { return formatNumber (value) + (unit.isEmpty() ? "" : " " + unit); }

juce::String rangeText (const ParameterInfo& info)
{
    return withUnit (info.minimum, info.unit) + " to " + withUnit (info.maximum, info.unit);
}
} // namespace

juce::String formatNumber (double value)
{
    char text[64];
    // Six significant digits: 440 prints as "440", 1234567 as "1.23457e+06".
    std::snprintf (text, sizeof (text), "%.6g", value);
    return text;
}

// Splits the text into a leading number and a unit, then scales the number into its unit family:
// "2kHz" gives 2000 in Hz, "50%" gives 0.5 with no family, "-3.5 dB" gives -3.5 in dB.
std::optional<Quantity> parseQuantity (const juce::String& text)
{
    const auto trimmed = text.trim();
    int end = 0;
    const int length = trimmed.length();
    auto isDigit = [&] (int i) { return i < length && juce::CharacterFunctions::isDigit (trimmed[i]); };

    // Takes an optional sign, then digits and dots; parseNumber, which must consume all of its
    // text, rejects forms such as "1.2.3".
    if (end < length && (trimmed[end] == '-' || trimmed[end] == '+'))
        ++end;
    while (isDigit (end) || (end < length && trimmed[end] == '.'))
        ++end;
    // An exponent is taken only when a digit, possibly signed, follows the e, so "3e" leaves "e"
    // as an unknown unit and fails.
    if (end < length && (trimmed[end] == 'e' || trimmed[end] == 'E')
        && (isDigit (end + 1) || ((trimmed[end + 1] == '-' || trimmed[end + 1] == '+') && isDigit (end + 2))))
    {
        end += 2;
        while (isDigit (end))
            ++end;
    }

    const auto number = parseNumber (trimmed.substring (0, end));
    if (! number)
        return std::nullopt;

    // Lower-cased, so "dB", "DB" and "KHz" all match.
    const auto unit = trimmed.substring (end).trim().toLowerCase();
    struct Unit
    {
        const char* text;
        double scale;
        const char* family;
    };
    // Each entry gives the text, the factor into the base unit and the family name compared
    // against ParameterInfo::unit; "" and "%" both mean a plain fraction.
    const Unit units[] { { "", 1.0, "" },     { "%", 0.01, "" },       { "s", 1.0, "s" },  { "ms", 0.001, "s" },
                         { "hz", 1.0, "Hz" }, { "khz", 1000.0, "Hz" }, { "db", 1.0, "dB" } };
    for (const auto& u : units)
        if (unit == u.text)
            return Quantity { *number * u.scale, u.family, unit.isNotEmpty() };
    return std::nullopt;
}

// Returns the first installed bundle found in that order, else the path the build defines.
juce::File defaultBundle()
{
    // Where Linux hosts look for VST3 bundles, in the order they look.
    const juce::File places[] { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
                                juce::File ("/usr/lib/vst3"), juce::File ("/usr/local/lib/vst3") };
    for (const auto& place : places)
        if (const auto installed = place.getChildFile ("QIR RORORA.vst3"); installed.isDirectory())
            return installed;
    // This path is returned without checking that it exists; load() reports a missing bundle.
    return juce::File (RORORA_BUILT_BUNDLE);
}

namespace
{
// An instance with no output channels is discarded and turned into an error.
void checkOutputs (LoadedPlugin& result, const juce::String& path)
{
    if (result.instance != nullptr && result.instance->getTotalNumOutputChannels() == 0)
    {
        result.instance.reset();
        result.error = path + " has no audio output to render";
    }
}

} // namespace

LoadedPlugin loadPlugin (const juce::File& bundle, double sampleRate, int blockSize)
{
    // A one-off source that keeps no extra instance.
    return PluginSource (bundle, sampleRate, blockSize, false).load();
}

PluginSource::PluginSource (const juce::File& b, double rate, int block, bool keep)
    : bundle (b), sampleRate (rate), blockSize (block), keepLoaded (keep)
{
    // Only VST3 goes through the format manager; LV2 bundles use Lv2BundleHost.
    formats.addFormat (new juce::VST3PluginFormat());
}

LoadedPlugin PluginSource::load()
{
    LoadedPlugin result;
    const auto path = bundle.getFullPathName();
    // The bundle is inspected only until a format is chosen; failures here return before anything
    // is cached, so the next load checks again.
    if (lv2Host == nullptr && ! vst3)
    {
        if (! bundle.exists())
        {
            result.error = juce::String ("no ") + (bundle.hasFileExtension ("lv2") ? "LV2" : "VST3") + " bundle at " + path;
            return result;
        }
        // A .lv2 path must be a directory; a .lv2 file falls through to the error below.
        if (bundle.hasFileExtension ("lv2") && bundle.isDirectory())
            lv2Host = std::make_shared<qir::host::Lv2BundleHost> (bundle);
        else if (! bundle.hasFileExtension ("vst3"))
        {
            result.error = path + " is not a VST3 bundle or an LV2 bundle (the name should end in .vst3 or .lv2)";
            return result;
        }
        else
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, path);
            if (types.isEmpty())
            {
                result.error = path + " is not a loadable VST3 bundle: no plug-in found in it";
                return result;
            }
            // Only the first plug-in type found in the bundle is used.
            vst3 = *types[0];
        }
    }

    if (lv2Host != nullptr)
    {
        // A host of its own for every instance, each kept while the source
        // lives: so made, instances play program changes bit for bit alike
        // from run to run (one host's second instance, or a host made after
        // another has gone, lists the programs in another order).
        if (! lv2Hosts.empty())
            lv2Host = std::make_shared<qir::host::Lv2BundleHost> (bundle);
        // Every host is kept for the source's lifetime; the first load uses the one made while
        // inspecting the bundle, and each later load gets a new one.
        lv2Hosts.push_back (lv2Host);
        result.lv2Host = lv2Host;
        result.description = lv2Host->getDescription();
        result.instance = lv2Host->createInstance (sampleRate, blockSize);
        if (result.instance == nullptr)
            result.error = "cannot load " + path + ": " + lv2Host->getError();
    }
    else
    {
        result.description = *vst3;
        juce::String error;
        // With keepLoaded, one extra instance is created on the first VST3 load and held in
        // keepsLoaded; load() does not return it.
        if (keepLoaded && keepsLoaded == nullptr)
            keepsLoaded = formats.createPluginInstance (result.description, sampleRate, blockSize, error);
        result.instance = formats.createPluginInstance (result.description, sampleRate, blockSize, error);
        if (result.instance == nullptr)
            result.error = "cannot load " + path + ": " + (error.isNotEmpty() ? error : juce::String ("the plug-in refused to start"));
    }
    // Applies to both formats, after the instance exists.
    checkOutputs (result, path);
    return result;
}

std::vector<ParameterInfo> describeParameters (juce::AudioPluginInstance& instance)
{
    std::vector<ParameterInfo> result;
    for (auto* parameter : instance.getParameters())
    {
        ParameterInfo info;
        info.parameter = parameter;
        info.owner = &instance;
        info.name = parameter->getName (256);
        info.id = hostIdOf (*parameter);
        // Every known ID is tried, so the last match wins; a match replaces the host's ID with the
        // plug-in's own string ID.
        bool known = false;
        for (const auto* id : Params::all)
            if (hostIdMatches (info.id, id))
            {
                info.id = id;
                known = true;
            }

        // Texts without a number (a program list, the bypass switch, the wrapper's
        // MIDI controller stand-ins) have no plain range to offer.
        const auto low = parseQuantity (parameter->getText (0.0f, 256));
        const auto high = parseQuantity (parameter->getText (1.0f, 256));
        const auto fallback = parseQuantity (parameter->getText (parameter->getDefaultValue(), 256));
        // Skipped when any of the three texts has no number, the ends disagree in unit, or the
        // parameter is unknown and not automatable.
        if (! low || ! high || ! fallback || low->unit != high->unit || (! known && ! parameter->isAutomatable()))
            continue;

        info.unit = low->unit;
        info.minimum = low->value;
        info.maximum = high->value;
        info.defaultValue = fallback->value;
        result.push_back (info);
    }
    return result;
}

namespace
{
struct Choice
{
    const ParameterInfo* info = nullptr;
    double value = 0.0;
    juce::String error;
};

// Looks the parameter up by ID or name, ignoring case, with the last match winning, then parses
// and range-checks the value into plain units.
Choice chooseValue (const std::vector<ParameterInfo>& parameters, const juce::String& idOrName, const juce::String& valueText)
{
    const ParameterInfo* found = nullptr;
    for (const auto& info : parameters)
        if (info.id.equalsIgnoreCase (idOrName) || info.name.equalsIgnoreCase (idOrName))
            found = &info;

    if (found == nullptr)
    {
        juce::StringArray ids;
        for (const auto& info : parameters)
            ids.add (info.id);
        // The error lists every settable ID so the user can pick one.
        return { nullptr, 0.0, "unknown parameter '" + idOrName + "'; the parameters are " + ids.joinIntoString (", ") };
    }

    const auto& info = *found;
    const auto quantity = parseQuantity (valueText);
    if (! quantity)
        return { found, 0.0,
                 "'" + valueText + "' is not a value for " + info.id + " (a number in " + describeUnit (info) + ", from " + rangeText (info)
                     + ")" };
    // A bare number is read in the parameter's own unit; a named unit must match it, so "500 ms"
    // sets a seconds parameter to 0.5, while "-3 dB" is refused for one in Hz.
    if (quantity->hadUnit && quantity->unit != info.unit)
        return { found, 0.0, info.id + " is set in " + describeUnit (info) + ", not in the unit of '" + valueText + "'" };

    // Allows a billionth of the span past either end for round-off in the texts; the value is then
    // clamped into range.
    const double tolerance = 1e-9 * (info.maximum - info.minimum);
    if (quantity->value < info.minimum - tolerance || quantity->value > info.maximum + tolerance)
        return { found, 0.0, info.id + "=" + valueText + " is out of range: " + info.id + " goes from " + rangeText (info) };
    return { found, juce::jlimit (info.minimum, info.maximum, quantity->value), {} };
}
} // namespace

// Runs the same checks as setParameter but leaves the plug-in untouched.
juce::String checkParameter (const std::vector<ParameterInfo>& parameters, const juce::String& idOrName, const juce::String& valueText)
{
    return chooseValue (parameters, idOrName, valueText).error;
}

juce::String setParameter (const std::vector<ParameterInfo>& parameters, const juce::String& idOrName, const juce::String& valueText)
{
    const auto choice = chooseValue (parameters, idOrName, valueText);
    if (choice.error.isNotEmpty())
        return choice.error;

    const auto& info = *choice.info;
    sendPlainValue (info, choice.value);
    // For LV2 this costs one silent block per call; other formats return at once.
    if (info.owner != nullptr)
        deliverLv2Changes (*info.owner);
    return {};
}

// Settings without a plain value go back to the parameter's default, and the LV2 delivery happens
// once for the whole batch.
void setPlainValues (juce::AudioPluginInstance& instance, const std::vector<PlainSetting>& settings)
{
    for (const auto& setting : settings)
    {
        auto& parameter = *setting.info->parameter;
        if (setting.plain)
            sendPlainValue (*setting.info, *setting.plain);
        else
            parameter.setValueNotifyingHost (parameter.getDefaultValue());
    }
    deliverLv2Changes (instance);
}

// Pulls the plug-in's own state bytes out of the host's wrapping and returns each ValueTree child
// that has both an id and a value; unrecognised state leaves the bytes empty and gives an empty
// list.
std::vector<std::pair<juce::String, double>> plainValuesOf (const juce::MemoryBlock& state)
{
    // VST3: the host's XML carries the component's bytes in base64; LV2: a
    // Turtle preset carries them as a base64 string property.
    juce::MemoryBlock bytes;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize())))
    {
        if (const auto* component = xml->getChildByName ("IComponent"))
            bytes.fromBase64Encoding (component->getAllSubText());
    }
    else
    {
        const auto text = state.toString();
        // Uses the first ":StateString>" key and the quoted text after it.
        const int key = text.indexOf (":StateString>");
        const int open = key < 0 ? -1 : text.indexOfChar (key, '"');
        const int close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');
        if (close > open)
            bytes.fromBase64Encoding (text.substring (open + 1, close));
    }

    std::vector<std::pair<juce::String, double>> values;
    // The children of the state's root tree are read; nested entries are not searched.
    for (const auto& child : juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()))
        if (child.hasProperty ("id") && child.hasProperty ("value"))
            values.emplace_back (child["id"].toString(), static_cast<double> (child["value"]));
    return values;
}

// A program name wins over an index, ignoring case; otherwise a plain digit string below the
// program count is used, so "7" with four programs gives nothing.
std::optional<int> findProgram (juce::AudioPluginInstance& instance, const juce::String& nameOrIndex)
{
    const auto text = nameOrIndex.trim();
    const int count = instance.getNumPrograms();
    for (int i = 0; i < count; ++i)
        if (instance.getProgramName (i).equalsIgnoreCase (text))
            return i;

    // Short enough that the number cannot overflow.
    if (text.isNotEmpty() && text.length() <= 6 && text.containsOnly ("0123456789") && text.getIntValue() < count)
        return text.getIntValue();
    return std::nullopt;
}

void selectProgram (juce::AudioPluginInstance& instance, int index)
{
    const int count = instance.getNumPrograms();
    // Only when the chosen program is already current and another exists to step through.
    if (index == instance.getCurrentProgram() && count > 1)
    {
        // A program that is already current changes nothing, and a restored
        // state may bring its program back with it. Step through another
        // program and put back each value that step changed, all but the
        // program switch itself, so the chosen program then applies on top
        // of the current settings alone.
        const int other = index == 0 ? 1 : 0;
        const auto& parameters = instance.getParameters();
        std::vector<float> before;
        for (auto* parameter : parameters)
            before.push_back (parameter->getValue());

        instance.setCurrentProgram (other);
        // The normalised value a program switch would hold for a program: with 4 programs, program
        // 2 is 2/3.
        const auto programValue = [count] (int program) { return static_cast<float> (program) / static_cast<float> (count - 1); };
        for (int i = 0; i < parameters.size(); ++i)
        {
            auto* parameter = parameters[i];
            const auto was = before[static_cast<size_t> (i)];
            // A parameter that moved from the chosen program's value to the other program's value
            // is taken to be the switch and left as it is.
            const bool isProgramSwitch = juce::approximatelyEqual (was, programValue (index))
                                         && juce::approximatelyEqual (parameter->getValue(), programValue (other));
            if (parameter->getValue() != was && ! isProgramSwitch)
                parameter->setValueNotifyingHost (was);
        }
    }
    // Now the chosen program is applied, as a real change where the branch above ran.
    instance.setCurrentProgram (index);
}

juce::MemoryBlock saveState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

juce::String loadState (juce::AudioPluginInstance& instance, const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (! file.existsAsFile())
        return "no state file at " + path;
    if (file.getSize() > maxStateBytes)
        return path + " is too large to be a saved state";

    juce::MemoryBlock bytes;
    // Whole file into memory; the size check above bounds it.
    if (! file.loadFileAsData (bytes))
        return "cannot read " + path;

    // The host's wrapping of the plug-in's state: for VST3 XML naming the
    // component's part, for LV2 a Turtle preset of this plug-in.
    const auto& description = instance.getPluginDescription();
    if (description.pluginFormatName == "LV2")
    {
        // The LV2 state must name this plug-in's identifier in lv2:appliesTo.
        if (! bytes.toString().contains ("lv2:appliesTo <" + description.fileOrIdentifier + ">"))
            return path + " is not a state saved by rorora-render --save-state from the LV2 bundle";
    }
    else
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), static_cast<int> (bytes.getSize()));
        // The VST3 state must be a VST3PluginState root holding an IComponent part.
        if (xml == nullptr || ! xml->hasTagName ("VST3PluginState") || xml->getChildByName ("IComponent") == nullptr)
            return path + " is not a state saved by rorora-render --save-state";
    }

    instance.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    return {};
}

// Needs a loaded plugin: the instance is dereferenced without a check.
juce::String describe (const LoadedPlugin& plugin, const juce::File& bundle)
{
    const auto& d = plugin.description;
    auto& instance = *plugin.instance;
    juce::String text;
    // JUCE's LV2 hosting reads no version from the Turtle.
    text << d.name << (d.version.isNotEmpty() ? " " + d.version : juce::String()) << " by " << d.manufacturerName << " ("
         << d.pluginFormatName << ", " << d.category << ")\n"
         << "Bundle:  " << bundle.getFullPathName() << "\n"
         << "Outputs: " << instance.getTotalNumOutputChannels() << " channels, MIDI input " << (instance.acceptsMidi() ? "yes" : "no")
         << ", tail " << formatNumber (instance.getTailLengthSeconds())
         << " s\n\nParameters (--param ID=VALUE, plain units; fractions also take %):\n";

    const auto parameters = describeParameters (instance);
    // Start at the header widths, "ID" 2 and "Name" 4, so short IDs and names still line up under
    // them.
    int idWidth = 2, nameWidth = 4;
    for (const auto& info : parameters)
    {
        idWidth = juce::jmax (idWidth, info.id.length());
        nameWidth = juce::jmax (nameWidth, info.name.length());
    }
    text << "  " << juce::String ("ID").paddedRight (' ', idWidth) << "  " << juce::String ("Name").paddedRight (' ', nameWidth)
         << "  Range                 Default\n";
    for (const auto& info : parameters)
        text << "  " << info.id.paddedRight (' ', idWidth) << "  " << info.name.paddedRight (' ', nameWidth) << "  "
             << rangeText (info).paddedRight (' ', 20) << "  " << withUnit (info.defaultValue, info.unit) << " ("
             << info.parameter->getText (info.parameter->getDefaultValue(), 256) << ")\n";

    text << "\nPrograms (--preset NAME|INDEX):\n";
    // Lists each program with the index findProgram also accepts.
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        text << "  " << i << "  " << instance.getProgramName (i) << "\n";
    return text;
}
} // namespace render
