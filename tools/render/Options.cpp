/*
 * Turns the render tool's command line into an Options value, and gives the helpers that name each
 * render's outputs, tell whether they already exist and assign a file to a shard. parseArguments
 * reads the arguments left to right, storing each option's value after a range check, then checks
 * how the options combine and settles the output paths. The result depends on which mode the
 * options select: worker, job drawing, a batch into a folder (from MIDI files or a job file) or a
 * single render. outputFor, outputsOf and shardOf all derive from the MIDI file's stem, so a
 * batch's outputs, skip check and shard always agree.
 */
#include "tools/render/Options.h"

#include "plugin/presets/PresetFile.h"
#include "plugin/presets/PresetLibrary.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>

namespace render
{
namespace
{
// Inclusive bounds for the numeric options; usage() and the error messages quote the same numbers,
// so change them together.
constexpr double minSampleRate = 8000.0, maxSampleRate = 384000.0;
constexpr int minBlockSize = 16, maxBlockSize = 8192;
constexpr double maxTailSeconds = 600.0;
constexpr int maxJobs = 64;
constexpr int maxShards = 1000000;
constexpr int maxDrawnJobs = 1000000;

juce::File resolve (const juce::File& workingDirectory, const juce::String& path)
{
    // Absolute paths (and ~/...) stay as they are; relative ones are taken from where we run.
    return workingDirectory.getChildFile (path);
}
} // namespace

// Names the WAV after the MIDI file's stem inside outputDir, e.g. /songs/take.mid becomes
// DIR/take.wav; a default-constructed File means no MIDI file and gives demo.wav.
juce::File outputFor (const Options& options, const juce::File& midiFile)
{
    // Comparing with juce::File() is how "no MIDI file" is told apart throughout this file.
    const auto name = midiFile != juce::File() ? midiFile.getFileNameWithoutExtension() : juce::String ("demo");
    return options.outputDir.getChildFile (name + ".wav");
}

juce::Array<juce::File> outputsOf (const Options& options, const juce::File& wav)
{
    juce::Array<juce::File> outputs { wav };
    if (options.picture)
        outputs.add (wav.withFileExtension ("png"));
    return outputs;
}

// Returns false at the first missing output; with --no-png only the WAV is checked, so an earlier
// run that did write a picture still counts.
bool alreadyRendered (const Options& options, const juce::File& wav)
{
    // The WAV file is moved into place last, so it is only there once the render is whole.
    for (const auto& output : outputsOf (options, wav))
        if (! output.existsAsFile())
            return false;
    return true;
}

// The shard follows from the output name alone, not the folder, so the same file falls into the
// same shard on any machine or working directory.
int shardOf (const Options& options, const juce::File& midiFile)
{
    return shardOfName (outputFor (options, midiFile).getFileNameWithoutExtension(), options.shards);
}

// Precondition: shards is at least 1, or the modulo below divides by zero; parseArguments only
// ever stores counts from 1 up.
int shardOfName (const juce::String& outputName, int shards)
{
    // FNV-1a over the name's UTF-8 bytes: the same on every machine and build.
    const auto name = outputName.toStdString();
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const auto byte : name)
    {
        hash ^= static_cast<unsigned char> (byte);
        hash *= 0x100000001b3ull;
    }
    // The remainder is 0 to shards-1, and adding 1 gives the 1-based K of --shard K/N, e.g. with 8
    // shards a remainder of 0 is shard 1 and 7 is shard 8.
    return static_cast<int> (hash % static_cast<std::uint64_t> (shards)) + 1;
}

// Accepts a number only when strtod consumes the whole trimmed text, so "3000" and "1e3" pass
// while "3kHz", "12 dB" and "" give nullopt.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    // strtod does read "inf" and "nan", so the finiteness check is what keeps them out of every
    // range check that follows.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// --preset-name wins; otherwise the name comes from the --save-preset file's stem, e.g.
// Bright.rorora gives Bright, and both pass through PresetFile::cleanName.
juce::String savedPresetName (const Options& options)
{
    return PresetFile::cleanName (options.presetName.isNotEmpty() ? options.presetName : options.presetOut.getFileNameWithoutExtension());
}

// Help text only; the ranges and defaults it states repeat the limits above, so keep them in step.
juce::String usage()
{
    return "Usage: rorora-render [options] [--] [song.mid]\n"
           "       rorora-render [options] --output-dir DIR [--] song.mid other.mid ...\n"
           "Plays a Standard MIDI File (or, without one, a built-in demo phrase) through the\n"
           "QIR RORORA plug-in (its VST3 or LV2 bundle) and writes a WAV file and a PNG\n"
           "picture of it.\n"
           "\n"
           "  -o, --output FILE.wav    where to write (default: song.wav, or demo.wav)\n"
           "  -d, --output-dir DIR     render every MIDI file given into DIR, each as NAME.wav\n"
           "                           and NAME.png after its file, all with the same settings\n"
           "  -j, --jobs N             with --output-dir, render N files at once, 1 to 64\n"
           "                           (default: one per processor core), each worker loading\n"
           "                           the bundle once and rendering file after file\n"
           "      --job-file FILE.jsonl\n"
           "                           with --output-dir, render one job per line of FILE: a\n"
           "                           JSON object with \"midi\" (a path) or \"notes\" ([{\"pitch\":\n"
           "                           60, \"velocity\": 100, \"start\": 0, \"length\": 1}]), and\n"
           "                           \"output\", \"preset\" or \"preset_file\", \"params\", \"state\",\n"
           "                           \"label\"\n"
           "      --draw-jobs N        write N job lines to stdout with settings drawn at\n"
           "                           random, uniformly over each parameter's range\n"
           "      --seed S             the drawing's seed (default 1): the same seed, the same jobs\n"
           "      --vary ID[=LOW:HIGH] draw only these, over these ranges; pitch and velocity\n"
           "                           vary the note (played when no MIDI file is given)\n"
           "      --stall-timeout S    a render that shows no progress for S seconds fails\n"
           "                           and its worker is replaced (default 60)\n"
           "      --skip-existing      leave out a MIDI file whose outputs are all there\n"
           "                           already (an interrupted render leaves none of them)\n"
           "      --shard K/N          with --output-dir, render only share K of N of the\n"
           "                           files; a file's share follows from its name alone\n"
           "      --report FILE.jsonl  append a JSON line per MIDI file to FILE (- for stdout):\n"
           "                           input, outputs, seconds, peak, rms, status, message,\n"
           "                           params (every parameter's plain value); with -,\n"
           "                           stdout carries the report alone, the rest goes to stderr\n"
           "  -b, --bundle PATH        the .vst3 or .lv2 bundle to load (default: QIR RORORA.vst3\n"
           "                           in ~/.vst3, else /usr/lib/vst3, else /usr/local/lib/vst3,\n"
           "                           else the one in the build tree)\n"
           "  -r, --sample-rate HZ     8000 to 384000 (default 48000)\n"
           "      --block-size N       16 to 8192 samples (default 512)\n"
           "      --bits 16|24|32      sample format; 32 is float (default 24)\n"
           "      --tail SECONDS       silence-to-decay after the last event (default 2)\n"
           "      --preset NAME|INDEX  start from a factory program (index from 0), else from\n"
           "                           the user preset of that name (a program's name wins)\n"
           "      --preset-file FILE   start from a preset file: every parameter its value, a\n"
           "                           missing one its default, one out of range its nearest end\n"
           "      --param ID=VALUE     set a parameter in plain units, e.g. cutoff=3000,\n"
           "                           cutoff=3kHz, attack=50ms, x=0.25, x=25%, volume=-12dB\n"
           "      --state FILE         load a state saved with --save-state\n"
           "      --save-state FILE    save the state the render started from\n"
           "      --save-preset FILE.rorora\n"
           "                           save the sound the render started from as a user preset\n"
           "                           (into the preset folder to find it with --preset NAME)\n"
           "      --preset-name NAME   the name --save-preset gives it (default: the file's)\n"
           "      --ignore-program-changes\n"
           "                           leave out the file's program changes and keep the\n"
           "                           command line's settings throughout\n"
           "      --no-png             skip the picture\n"
           "      --progress           progress bar on stderr even when it is not a terminal\n"
           "      --no-progress        never show the progress bar\n"
           "      --list               describe the bundle, its parameters and programs, and\n"
           "                           the user presets\n"
           "  -h, --help               this text\n"
           "\n"
           "Order: --state, then --preset or --preset-file, then each --param. Program\n"
           "changes in the MIDI file switch programs at their time and set what their program\n"
           "sets, over those options; each one applied is reported on stderr. Controllers,\n"
           "the pitch wheel and channel pressure act on their own sample, before any note on\n"
           "that sample. User presets are read from RORORA_PRESET_DIR when it is set, else\n"
           "from the platform's folder for them (--list names it).\n"
           "With --output-dir, a file that fails is reported and the others still render;\n"
           "the exit code is then 1.\n";
}

// Makes a single pass that records each option, failing at the first bad value, then checks the
// options against each other in a fixed order. It returns either Options or a message, never both.
// Paths are resolved against workingDirectory as they are read, except -o and -d, whose meaning
// depends on the other options.
ParseResult parseArguments (const juce::StringArray& args, const juce::File& workingDirectory)
{
    // midiPaths keeps each MIDI path as typed, in step with options.midiFiles, so the error
    // messages below can quote the user's own spelling by the same index.
    Options options;
    juce::String outputPath, outputDirPath;
    juce::StringArray midiPaths;
    // Remembered separately because --shard is only an error once it is known there is no
    // --output-dir.
    bool hasShard = false;

    // Every failure goes through here, so a failed parse never carries a half-filled Options.
    auto fail = [] (const juce::String& message) { return ParseResult { std::nullopt, message }; };

    bool onlyFilesFollow = false; // after "--", so a file name can never read as an option
    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];
        // Only the first "--" is a separator; a later "--" is taken as a file name.
        if (! onlyFilesFollow && arg == "--")
        {
            onlyFilesFollow = true;
            continue;
        }
        if (onlyFilesFollow)
        {
            midiPaths.add (arg);
            options.midiFiles.push_back (resolve (workingDirectory, arg));
            continue;
        }
        juce::String inlineValue;
        bool hasInlineValue = false;
        // Only long options are split at "=", and only at the first one, so "--param=cutoff=3000"
        // gives the option "--param" and the value "cutoff=3000", which --param splits again;
        // "-o=x" stays whole and is rejected as unknown.
        if (arg.startsWith ("--") && arg.contains ("="))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        std::optional<juce::String> value;
        // Without an inline value it consumes the next argument whatever it looks like, so "-o
        // --help" makes the output path "--help"; an empty value, inline or not, counts as
        // missing.
        auto takeValue = [&]() -> bool {
            if (hasInlineValue)
                value = inlineValue;
            else if (i + 1 < args.size())
                value = args[++i];
            return value.has_value() && value->isNotEmpty();
        };
        // Quotes arg after any "=value" is cut off, so the message names the option, not the whole
        // argument.
        auto missing = [&] { return fail ("option " + arg + " needs a value"); };

        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--list")
            options.list = true;
        else if (arg == "--no-png")
            options.picture = false;
        else if (arg == "--progress")
            options.progress = Progress::always;
        else if (arg == "--no-progress")
            options.progress = Progress::never;
        else if (arg == "--ignore-program-changes")
            options.ignoreProgramChanges = true;
        else if (arg == "--skip-existing")
            options.skipExisting = true;
        else if (arg == "--shard")
        {
            if (! takeValue())
                return missing();
            // With no "/" the share is the whole text and the count is empty, so "8" fails on the
            // count as well as on the contains check.
            const auto share = parseNumber (value->upToFirstOccurrenceOf ("/", false, false));
            const auto count = parseNumber (value->fromFirstOccurrenceOf ("/", false, false));
            // Both parts must be whole and 1 <= K <= N <= 1000000: "2/8" passes, while "9/8",
            // "0/8" and "2.5/8" fail.
            if (! value->contains ("/") || ! share || ! count || *share != std::floor (*share) || *count != std::floor (*count)
                || *count < 1.0 || *count > maxShards || *share < 1.0 || *share > *count)
                return fail ("--shard wants K/N with whole numbers 1 <= K <= N, e.g. 2/8, not '" + *value + "'");
            options.shard = static_cast<int> (*share);
            options.shards = static_cast<int> (*count);
            hasShard = true;
        }
        else if (arg == "--report")
        {
            if (! takeValue())
                return missing();
            // "-" sends the report to stdout and leaves report unset, so the two destinations
            // never both apply.
            options.reportToStandardOutput = *value == "-";
            if (! options.reportToStandardOutput)
                options.report = resolve (workingDirectory, *value);
        }
        else if (arg == "-o" || arg == "--output")
        {
            if (! takeValue())
                return missing();
            // Kept as text and resolved only after the loop, once it is known whether -d or
            // --draw-jobs make it an error.
            outputPath = *value;
        }
        else if (arg == "-d" || arg == "--output-dir")
        {
            if (! takeValue())
                return missing();
            outputDirPath = *value;
        }
        else if (arg == "-j" || arg == "--jobs")
        {
            if (! takeValue())
                return missing();
            const auto jobs = parseNumber (*value);
            // Parsed as a number first, so "4.0" and "1e1" are accepted as 4 and 10; "4.5" fails
            // the floor test.
            if (! jobs || *jobs != std::floor (*jobs) || *jobs < 1.0 || *jobs > maxJobs)
                return fail ("jobs must be a whole number from 1 to 64, not '" + *value + "'");
            options.jobs = static_cast<int> (*jobs);
        }
        else if (arg == "-b" || arg == "--bundle")
        {
            if (! takeValue())
                return missing();
            options.bundle = resolve (workingDirectory, *value);
        }
        else if (arg == "-r" || arg == "--sample-rate")
        {
            if (! takeValue())
                return missing();
            const auto rate = parseNumber (*value);
            // Unlike the block size, the rate need not be whole, so 44100.5 is accepted.
            if (! rate || *rate < minSampleRate || *rate > maxSampleRate)
                return fail ("sample rate must be a number from 8000 to 384000 Hz, not '" + *value + "'");
            options.sampleRate = *rate;
        }
        else if (arg == "--block-size")
        {
            if (! takeValue())
                return missing();
            const auto size = parseNumber (*value);
            if (! size || *size != std::floor (*size) || *size < minBlockSize || *size > maxBlockSize)
                return fail ("block size must be a whole number from 16 to 8192, not '" + *value + "'");
            options.blockSize = static_cast<int> (*size);
        }
        else if (arg == "--bits")
        {
            if (! takeValue())
                return missing();
            // An exact text match, so " 24" is fine after trimming by JUCE? No: "24.0" and "+24"
            // are rejected, unlike options read through parseNumber.
            if (*value != "16" && *value != "24" && *value != "32")
                return fail ("bit depth must be 16, 24 or 32 (float), not '" + *value + "'");
            options.bitDepth = value->getIntValue();
        }
        else if (arg == "--tail")
        {
            if (! takeValue())
                return missing();
            const auto tail = parseNumber (*value);
            // Both ends are allowed, so a tail of 0 renders no extra time after the last event.
            if (! tail || *tail < 0.0 || *tail > maxTailSeconds)
                return fail ("tail must be from 0 to 600 seconds, not '" + *value + "'");
            options.tailSeconds = *tail;
        }
        else if (arg == "--preset")
        {
            if (! takeValue())
                return missing();
            // Kept as given; no factory program or user preset is looked up here.
            options.preset = *value;
        }
        else if (arg == "--preset-file")
        {
            if (! takeValue())
                return missing();
            options.presetFile = resolve (workingDirectory, *value);
        }
        else if (arg == "--save-preset")
        {
            if (! takeValue())
                return missing();
            options.presetOut = resolve (workingDirectory, *value);
            // The extension the preset box and --preset look for.
            if (! options.presetOut.hasFileExtension (PresetFile::extension))
                return fail ("--save-preset writes a " + juce::String (PresetFile::extension) + " preset file, not '" + *value + "'");
        }
        else if (arg == "--preset-name")
        {
            if (! takeValue())
                return missing();
            options.presetName = *value;
        }
        else if (arg == "--param")
        {
            if (! takeValue())
                return missing();
            // Both sides are trimmed, so "cutoff = 3kHz" is read as id "cutoff" and text "3kHz";
            // the text keeps its units, as nothing here converts it.
            const auto id = value->upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = value->fromFirstOccurrenceOf ("=", false, false).trim();
            if (! value->contains ("=") || id.isEmpty() || text.isEmpty())
                return fail ("--param wants ID=VALUE, e.g. cutoff=3000, not '" + *value + "'");
            // Repeated --param options are kept in order, so a later value for the same id comes
            // after an earlier one.
            options.parameters.emplace_back (id, text);
        }
        else if (arg == "--job-file")
        {
            if (! takeValue())
                return missing();
            options.jobFile = resolve (workingDirectory, *value);
        }
        else if (arg == "--draw-jobs")
        {
            if (! takeValue())
                return missing();
            const auto count = parseNumber (*value);
            if (! count || *count != std::floor (*count) || *count < 1.0 || *count > maxDrawnJobs)
                return fail ("--draw-jobs wants a whole number from 1 to 1000000, not '" + *value + "'");
            options.drawJobs = static_cast<int> (*count);
        }
        else if (arg == "--seed")
        {
            if (! takeValue())
                return missing();
            // Digits only, so no sign or spaces; takeValue has already refused an empty value, and
            // the length cap bounds what getLargeIntValue is given.
            if (! value->containsOnly ("0123456789") || value->length() > 19)
                return fail ("--seed wants a whole number from 0 to 18 digits long, not '" + *value + "'");
            options.seed = static_cast<std::uint64_t> (value->getLargeIntValue());
        }
        else if (arg == "--vary")
        {
            if (! takeValue())
                return missing();
            const auto id = value->upToFirstOccurrenceOf ("=", false, false).trim();
            const auto range = value->fromFirstOccurrenceOf ("=", false, false).trim();
            // "cutoff" alone is accepted with an empty range, and "cutoff=200:8000" passes, but
            // "cutoff=200" fails; the bounds themselves are not parsed here.
            if (id.isEmpty() || (value->contains ("=") && ! range.contains (":")))
                return fail ("--vary wants ID or ID=LOW:HIGH, e.g. cutoff=200:8000, not '" + *value + "'");
            options.vary.emplace_back (id, range);
        }
        else if (arg == "--stall-timeout")
        {
            if (! takeValue())
                return missing();
            const auto seconds = parseNumber (*value);
            // The same 1 to 86400 second range the message quotes, inclusive, and not required to
            // be whole.
            if (! seconds || *seconds < 1.0 || *seconds > 86400.0)
                return fail ("--stall-timeout must be from 1 to 86400 seconds, not '" + *value + "'");
            options.stallSeconds = *seconds;
        }
        else if (arg == "--worker")
            options.worker = true;
        else if (arg == "--state")
        {
            if (! takeValue())
                return missing();
            options.stateIn = resolve (workingDirectory, *value);
        }
        else if (arg == "--save-state")
        {
            if (! takeValue())
                return missing();
            options.stateOut = resolve (workingDirectory, *value);
        }
        else if (arg.startsWith ("-") && arg != "-")
            return fail ("unknown option " + arg + " (see --help)");
        else
        {
            // A bare "-" also arrives here and is taken as a MIDI path, not as an option.
            midiPaths.add (arg);
            options.midiFiles.push_back (resolve (workingDirectory, arg));
        }
    }

    // Worker mode returns before every check of how options combine below.
    if (options.worker)
        return { options, {} };
    // Both choose the starting sound, so only one of them may be given.
    if (options.preset.isNotEmpty() && options.presetFile != juce::File())
        return fail ("--preset and --preset-file both choose the preset; give one of them");
    if (options.presetName.isNotEmpty() && options.presetOut == juce::File())
        return fail ("--preset-name names the preset --save-preset writes; give --save-preset FILE" + juce::String (PresetFile::extension));
    if (options.presetOut != juce::File())
    {
        // An empty name can come from an empty --preset-name stem or from what cleanName leaves,
        // e.g. a file named ".rorora".
        const auto name = savedPresetName (options);
        if (name.isEmpty())
            return fail ("the preset --save-preset writes needs a name; give one with --preset-name NAME");
        // As the preset box refuses it: --preset would find the program instead.
        if (PresetLibrary::isFactoryName (name))
            return fail ("\"" + name
                         + "\" is a factory program's name, which a user preset cannot take; give another with --preset-name NAME");
        // Saving a preset needs a single render whose sound it saves, which neither drawing jobs
        // nor a job file provides.
        if (options.drawJobs > 0)
            return fail ("--save-preset saves the sound a render starts from; --draw-jobs renders nothing");
        if (options.jobFile != juce::File())
            return fail ("--save-preset saves one sound, and the jobs of a job file each have their own");
    }
    // --vary is checked before the --draw-jobs branch, so it is refused in every other mode.
    if (! options.vary.empty() && options.drawJobs == 0)
        return fail ("--vary chooses what --draw-jobs draws; give --draw-jobs N");
    if (options.drawJobs > 0)
    {
        // Drawing only writes job lines, so any output option or job file is refused; the early
        // return leaves options.output unset.
        if (outputPath.isNotEmpty() || outputDirPath.isNotEmpty() || options.jobFile != juce::File())
            return fail ("--draw-jobs writes job lines to standard output; render them with --job-file FILE -d DIR");
        // Index 1 is the second path given, the first one too many.
        if (options.midiFiles.size() > 1)
            return fail ("--draw-jobs takes one MIDI file for every job (none: one note), not also '" + midiPaths[1] + "'");
        return { options, {} };
    }

    // Batch mode: outputs go to DIR, named by outputFor, and -o cannot be given with it.
    if (outputDirPath.isNotEmpty())
    {
        if (outputPath.isNotEmpty())
            return fail ("-o names one WAV file and --output-dir a folder for several; give one of them");
        options.outputDir = resolve (workingDirectory, outputDirPath);
        // A job file returns before the collision check, since its lines name their outputs, not
        // the MIDI files.
        if (options.jobFile != juce::File())
        {
            if (! options.midiFiles.empty())
                return fail ("the job file names what to render; give it or MIDI files, not both ('" + midiPaths[0] + "')");
            if (options.stateOut != juce::File())
                return fail ("--save-state saves one state, and the jobs of a job file each have their own");
            return { options, {} };
        }

        // Two inputs must not race for one output.
        std::map<juce::String, int> firstFor;
        // Two inputs collide when their full output paths match, e.g. a/song.mid and b/song.mid
        // both map to DIR/song.wav, and the message quotes both as typed.
        for (size_t i = 0; i < options.midiFiles.size(); ++i)
        {
            const auto target = outputFor (options, options.midiFiles[i]).getFullPathName();
            // emplace keeps the first index for a path, so at->second is the earlier file and i
            // the later one.
            const auto [at, isNew] = firstFor.emplace (target, static_cast<int> (i));
            if (! isNew)
                return fail ("'" + midiPaths[at->second] + "' and '" + midiPaths[static_cast<int> (i)] + "' would both be written to "
                             + target);
        }
        return { options, {} };
    }
    // Past this point there is no --output-dir, so a job file has no folder to render into.
    if (options.jobFile != juce::File())
        return fail ("--job-file renders into a folder; give --output-dir DIR");

    // Single-render mode takes at most one MIDI file; none means the demo phrase.
    if (options.midiFiles.size() > 1)
        return fail ("only one MIDI file without --output-dir, not also '" + midiPaths[1] + "'");
    if (hasShard)
        return fail ("--shard splits the files of an --output-dir batch; give --output-dir");

    // The default lands in the working directory, not beside the MIDI file: "songs/take.mid" gives
    // "take.wav" resolved from where the tool runs.
    if (outputPath.isEmpty())
        outputPath = ! options.midiFiles.empty() ? options.midiFiles.front().getFileNameWithoutExtension() + ".wav" : "demo.wav";
    options.output = resolve (workingDirectory, outputPath);
    // Checked on the resolved file, so a default name and an explicit -o are held to the same
    // rule.
    if (! options.output.hasFileExtension ("wav"))
        return fail ("output must be a .wav file, not '" + outputPath + "'");

    return { options, {} };
}
} // namespace render
