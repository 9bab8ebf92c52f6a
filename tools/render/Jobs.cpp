/*
 * Turns a job file, with one JSON object per line, into Job records, builds jobs from the command
 * line's MIDI files, and converts jobs to and from juce::var for a worker. readJobFile skips a
 * UTF-8 byte-order mark and parses each non-blank line on its own. It hands each object to
 * parseLine and refuses a second line that writes the same output; the first failure ends reading
 * with a message and an exit code. parseLine starts each job from the command line's Options: a
 * line's own state or preset replaces them, and its params are added after the command line's.
 * toVar and jobFromVar carry the same fields, with files as full path names and params as id/value
 * pairs.
 */
#include "tools/render/Jobs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace render
{
namespace
{
// The latest a note may end, in seconds: 24 × 3600 = 86400.
constexpr double maxNoteSeconds = 24.0 * 3600.0;
// The only keys a job line may have; parseLine refuses any other before it checks a single value.
const char* const keys[] { "midi", "notes", "output", "preset", "preset_file", "params", "state", "label" };

// The shortest text that reads back as the same number (0.3, not 0.29999999999999999).
juce::String exactText (double value)
{
    char text[64];
    // Tries 15, then 16, then 17 significant digits; 17 always reads back as the same double, so
    // text ends holding the first width that did.
    for (int digits = 15; digits <= 17; ++digits)
    {
        std::snprintf (text, sizeof (text), "%.*g", digits, value);
        if (std::strtod (text, nullptr) == value)
            break;
    }
    return text;
}

bool isWhole (const juce::var& value)
{
    // Ints always count; a double counts only without a fractional part, so 60.0 passes and 60.5
    // does not.
    return value.isInt() || value.isInt64()
           || (value.isDouble() && std::floor (static_cast<double> (value)) == static_cast<double> (value));
}

bool isNumber (const juce::var& value) { return value.isInt() || value.isInt64() || value.isDouble(); }

// One line of the job file as a job, or why it is not one.
juce::String parseLine (const juce::var& object, const juce::File& folder, const Options& options, Job& job)
{
    // readJobFile has already checked that the object is a JSON object, so properties is not null
    // here.
    auto* properties = object.getDynamicObject();
    for (const auto& property : properties->getProperties())
    {
        const auto key = property.name.toString();
        if (std::find_if (std::begin (keys), std::end (keys), [&] (const char* k) { return key == k; }) == std::end (keys))
            return "unknown key \"" + key + "\" (a job has midi or notes, output, preset or preset_file, params, state and label)";
    }

    const auto midi = object["midi"];
    const auto notes = object["notes"];
    // Exactly one of the two: giving both and giving neither fail alike.
    if (midi.isVoid() == notes.isVoid())
        return "a job plays a MIDI file or notes: give \"midi\" or \"notes\", one of them";
    if (! midi.isVoid())
    {
        if (! midi.isString() || midi.toString().isEmpty())
            return "\"midi\" must be the path of a MIDI file";
        // A relative path is taken from folder, the job file's folder; an absolute one stands as
        // it is.
        job.midiFile = folder.getChildFile (midi.toString());
        if (! job.midiFile.existsAsFile())
            return "no MIDI file at " + job.midiFile.getFullPathName();
    }
    else
    {
        if (! notes.isArray() || notes.size() == 0)
            return "\"notes\" must be a list of notes, e.g. [{\"pitch\": 60, \"velocity\": 100, \"start\": 0, \"length\": 1}]";
        for (int i = 0; i < notes.size(); ++i)
        {
            const auto& note = notes[i];
            // Notes are counted from 1 in messages, so the first is "note 1".
            const auto where = "note " + juce::String (i + 1) + ": ";
            if (note.getDynamicObject() == nullptr)
                return where + "a note is an object with pitch, velocity, start and length";
            for (const auto& property : note.getDynamicObject()->getProperties())
                if (! juce::StringArray { "pitch", "velocity", "start", "length" }.contains (property.name.toString()))
                    return where + "unknown key \"" + property.name.toString() + "\" (a note has pitch, velocity, start and length)";
            Note parsed;
            const auto pitch = note["pitch"], velocity = note["velocity"], start = note["start"], length = note["length"];
            // Pitch is required, since a missing one is not whole. The range is checked on the
            // double before the cast, so 200 or -1 is refused rather than cast.
            if (! isWhole (pitch) || static_cast<double> (pitch) < 0.0 || static_cast<double> (pitch) > 127.0)
                return where + "\"pitch\" must be a MIDI note number from 0 to 127";
            parsed.pitch = static_cast<int> (pitch);
            // Velocity is optional; when it is missing, parsed keeps the velocity a Note starts
            // with.
            if (! velocity.isVoid()
                && (! isWhole (velocity) || static_cast<double> (velocity) < 1.0 || static_cast<double> (velocity) > 127.0))
                return where + "\"velocity\" must be a whole number from 1 to 127";
            if (! velocity.isVoid())
                parsed.velocity = static_cast<int> (velocity);
            // Start is optional as well and keeps Note's own value when it is missing.
            if (! start.isVoid() && (! isNumber (start) || static_cast<double> (start) < 0.0))
                return where + "\"start\" must be a number of seconds from 0";
            if (! start.isVoid())
                parsed.start = static_cast<double> (start);
            // Length is required: a missing length is not a number and fails here.
            if (! isNumber (length) || static_cast<double> (length) <= 0.0)
                return where + "\"length\" must be a number of seconds above 0";
            parsed.length = static_cast<double> (length);
            // Example: start 86000 with length 500 ends at 86500, past 86400, and is refused.
            if (parsed.start + parsed.length > maxNoteSeconds)
                return where + "it ends past 24 hours";
            job.notes.push_back (parsed);
        }
    }

    const auto output = object["output"];
    juce::String name;
    if (output.isVoid())
    {
        // Without "output", the name comes from the MIDI file, so "a.mid" renders to a.wav. A
        // notes job has no MIDI file and must name its output.
        if (job.midiFile == juce::File())
            return "a job of notes needs an \"output\" name";
        name = job.midiFile.getFileNameWithoutExtension();
    }
    else
    {
        // The text is only taken for the messages; a value that is not a string is refused on the
        // next line.
        name = output.toString();
        if (! output.isString() || name.isEmpty())
            return "\"output\" must be a file name";
        // A plain name in the output folder: nothing that reaches out of it, and
        // nothing hidden (a render's temporary files are).
        if (name.containsAnyOf ("/\\") || name.startsWithChar ('.') || name.containsChar (0))
            return "\"output\" must name a file in the output folder, without folders or a leading dot, not '" + name + "'";
        // "take" and "take.WAV" both give take.wav, because the extension is added back below.
        if (name.endsWithIgnoreCase (".wav"))
            name = name.dropLastCharacters (4);
        if (name.isEmpty())
            return "\"output\" must be a file name";
    }
    job.output = options.outputDir.getChildFile (name + ".wav");
    // Checks the resolved file itself, so the WAV sits directly in the output folder.
    if (job.output.getParentDirectory() != options.outputDir)
        return "\"output\" must name a file in the output folder, not '" + output.toString() + "'";

    // The command line's --state unless the line gives its own.
    job.stateIn = options.stateIn;
    if (const auto state = object["state"]; ! state.isVoid())
    {
        if (! state.isString() || state.toString().isEmpty())
            return "\"state\" must be the path of a state saved with --save-state";
        job.stateIn = folder.getChildFile (state.toString());
    }
    // A line's own preset, of either kind, takes the command line's place.
    job.preset = options.preset;
    job.presetFile = options.presetFile;
    const auto preset = object["preset"];
    const auto presetFile = object["preset_file"];
    if (! preset.isVoid() && ! presetFile.isVoid())
        return "\"preset\" and \"preset_file\" both choose the preset; give one of them";
    if (! preset.isVoid())
    {
        if (! preset.isString() && ! isWhole (preset))
            return "\"preset\" must be a program's name or index, or a user preset's name";
        // A whole-number preset becomes its decimal text, so 3 and 3.0 both give "3".
        job.preset = preset.isString() ? preset.toString() : juce::String (static_cast<int> (preset));
        // Clears the other kind, so only the line's choice reaches the job.
        job.presetFile = juce::File();
    }
    if (! presetFile.isVoid())
    {
        if (! presetFile.isString() || presetFile.toString().isEmpty())
            return "\"preset_file\" must be the path of a preset file";
        job.presetFile = folder.getChildFile (presetFile.toString());
        // As above, a preset file set aside any preset name from the command line.
        job.preset = {};
    }
    // The command line's parameters come first and the line's are appended. With the list applied
    // in order, a line's value for an id that the command line also set comes later.
    job.parameters = options.parameters;
    if (const auto params = object["params"]; ! params.isVoid())
    {
        if (params.getDynamicObject() == nullptr)
            return "\"params\" must be an object of parameter values, e.g. {\"cutoff\": 3000, \"attack\": \"50ms\"}";
        for (const auto& property : params.getDynamicObject()->getProperties())
        {
            const auto& value = property.value;
            if (! value.isString() && ! isNumber (value))
                return "the value of \"" + property.name.toString() + "\" must be a number, or a text such as \"3kHz\"";
            // Numbers become their shortest exact text, so 0.3 gives "0.3" and 3000 gives "3000";
            // strings such as "3kHz" pass unchanged and are checked later.
            job.parameters.emplace_back (property.name.toString(), value.isString() ? value.toString() : exactText (value));
        }
    }
    // Any JSON value, kept unchecked.
    job.label = object["label"];
    return {};
}
} // namespace

juce::String nameOf (const Job& job)
{
    if (job.line > 0)
        return "line " + juce::String (job.line) + " (" + job.output.getFileName() + ")";
    return job.midiFile != juce::File() ? job.midiFile.getFileName() : juce::String ("demo phrase");
}

juce::String shareNameOf (const Job& job) { return job.output.getFileNameWithoutExtension(); }

std::vector<Job> jobsOfFiles (const Options& options)
{
    std::vector<Job> jobs;
    auto add = [&] (const juce::File& midi) {
        Job job;
        job.midiFile = midi;
        job.stateIn = options.stateIn;
        job.preset = options.preset;
        job.presetFile = options.presetFile;
        job.parameters = options.parameters;
        job.output = outputFor (options, midi);
        jobs.push_back (std::move (job));
    };
    for (const auto& file : options.midiFiles)
        add (file);
    if (options.midiFiles.empty())
        add ({});
    return jobs;
}

JobList readJobFile (const Options& options)
{
    JobList list;
    const auto& file = options.jobFile;
    // Code 1 when the file cannot be read at all; problems with its content give code 2.
    if (! file.existsAsFile())
        return { {}, "no job file at " + file.getFullPathName(), 1 };
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return { {}, "cannot read the job file " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage(), 1 };

    // Editors on Windows begin a UTF-8 file with its byte-order mark, which is no part of line 1.
    char mark[3] {};
    if (stream.read (mark, 3) != 3 || std::memcmp (mark, "\xef\xbb\xbf", 3) != 0)
        stream.setPosition (0);

    // Each output's full path, mapped to the first line that claimed it.
    std::map<juce::String, int> lineOfOutput;
    const auto where = file.getFileName() + " line ";
    // number counts blank lines too, so messages match the line numbers an editor shows.
    for (int number = 1; ! stream.isExhausted(); ++number)
    {
        // trim also drops the carriage return of a CRLF line.
        const auto text = stream.readNextLine().trim();
        if (text.isEmpty())
            continue;
        auto fail = [&] (const juce::String& why) { return JobList { {}, where + juce::String (number) + ": " + why, 2 }; };

        // Inside a list, anything after the object is an error too.
        juce::var parsed;
        // Example: "{…} {…}" or "{…} 5" parses to two elements and fails the size check, and a
        // bare 5 parses but is not an object.
        const auto result = juce::JSON::parse ("[" + text + "]", parsed);
        if (result.failed() || parsed.size() != 1 || parsed[0].getDynamicObject() == nullptr)
            return fail ("not one JSON object" + (result.failed() ? " (" + result.getErrorMessage() + ")" : juce::String()));

        Job job;
        job.line = number;
        if (const auto error = parseLine (parsed[0], file.getParentDirectory(), options, job); error.isNotEmpty())
            return fail (error);
        // Compares the resolved files, so one line's "a" and another's "a.wav" collide on a.wav.
        const auto [at, isNew] = lineOfOutput.emplace (job.output.getFullPathName(), number);
        if (! isNew)
            return fail ("its output " + job.output.getFileName() + " is line " + juce::String (at->second) + "'s too");
        list.jobs.push_back (std::move (job));
    }
    // A file of only blank lines is refused with code 2.
    if (list.jobs.empty())
        return { {}, "the job file " + file.getFullPathName() + " has no jobs", 2 };
    return list;
}

// Pitch and velocity go as ints, start and length as doubles, in the same keys a job line uses.
juce::var notesToVar (const std::vector<Note>& notes)
{
    juce::Array<juce::var> list;
    for (const auto& note : notes)
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        object->setProperty ("pitch", note.pitch);
        object->setProperty ("velocity", note.velocity);
        object->setProperty ("start", note.start);
        object->setProperty ("length", note.length);
        list.add (juce::var (object.get()));
    }
    return list;
}

juce::var toVar (const Job& job)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("line", job.line);
    // A job without a file gets a void value, so jobFromVar's isString checks leave that file
    // empty.
    object->setProperty ("midi", job.midiFile != juce::File() ? juce::var (job.midiFile.getFullPathName()) : juce::var());
    object->setProperty ("notes", notesToVar (job.notes));
    object->setProperty ("state", job.stateIn != juce::File() ? juce::var (job.stateIn.getFullPathName()) : juce::var());
    object->setProperty ("preset", job.preset);
    object->setProperty ("preset_file", job.presetFile != juce::File() ? juce::var (job.presetFile.getFullPathName()) : juce::var());
    juce::Array<juce::var> parameters;
    // Pairs in an array rather than an object keep their order and any repeated id.
    for (const auto& [id, value] : job.parameters)
        parameters.add (juce::Array<juce::var> { id, value });
    object->setProperty ("params", parameters);
    object->setProperty ("label", job.label);
    object->setProperty ("output", job.output.getFullPathName());
    return object.get();
}

Job jobFromVar (const juce::var& value)
{
    Job job;
    // A missing line reads back as 0.
    job.line = static_cast<int> (value["line"]);
    if (value["midi"].isString())
        job.midiFile = juce::File (value["midi"].toString());
    if (const auto* notes = value["notes"].getArray())
        for (const auto& note : *notes)
            job.notes.push_back ({ static_cast<int> (note["pitch"]), static_cast<int> (note["velocity"]),
                                   static_cast<double> (note["start"]), static_cast<double> (note["length"]) });
    if (value["state"].isString())
        job.stateIn = juce::File (value["state"].toString());
    // A missing or void preset reads back as empty text, which means no preset name.
    job.preset = value["preset"].toString();
    if (value["preset_file"].isString())
        job.presetFile = juce::File (value["preset_file"].toString());
    if (const auto* parameters = value["params"].getArray())
        for (const auto& pair : *parameters)
            job.parameters.emplace_back (pair[0].toString(), pair[1].toString());
    job.label = value["label"];
    // The output is a full path name, so it needs no folder to resolve against.
    job.output = juce::File (value["output"].toString());
    return job;
}
} // namespace render
