#pragma once

#include "tools/render/Options.h"
#include "tools/render/Phrase.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace render
{
// One render of a batch: what it plays, with which settings, into which file.
struct Job
{
    int line = 0;        // in the job file; 0 for a MIDI file from the command line
    juce::File midiFile; // none: the notes, else the demo phrase
    std::vector<Note> notes;
    juce::File stateIn;
    juce::String preset;                                           // a factory program or a user preset, by name
    juce::File presetFile;                                         // else a preset file
    std::vector<std::pair<juce::String, juce::String>> parameters; // id, value text, applied in order
    juce::var label;                                               // the job's own, passed on to the report
    juce::File output;                                             // the WAV
};

// What messages call it: the MIDI file's name, or the job file's line.
juce::String nameOf (const Job& job);

// The name the share of a job follows from: its output's, without the extension.
juce::String shareNameOf (const Job& job);

// Each MIDI file of the command line (none: the demo phrase), with its settings.
std::vector<Job> jobsOfFiles (const Options& options);

struct JobList
{
    std::vector<Job> jobs;
    juce::String error; // names the line; nothing is to render when set
    int code = 0;       // 1: the file cannot be read, 2: a line is not a job
};

// The jobs of options.jobFile, each a JSON object on its own line:
//   {"midi": "a.mid" | "notes": [{"pitch": 60, "velocity": 100, "start": 0, "length": 1}, ...],
//    "output": "name", "preset": "Sub Swirl" | "preset_file": "warm.rorora",
//    "params": {"cutoff": 3000, "attack": "50ms"}, "state": "warm.state", "label": anything}
// Paths are taken from the job file's folder. The command line's --state,
// --preset (or --preset-file) and --param apply to every line under its own. Checks everything
// that needs no plug-in; settings are checked against it by the caller.
JobList readJobFile (const Options& options);

// A job as a worker receives it, and back.
juce::var toVar (const Job& job);
Job jobFromVar (const juce::var& value);

// The notes as the report and the job file write them.
juce::var notesToVar (const std::vector<Note>& notes);
} // namespace render
