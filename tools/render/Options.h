#pragma once

#include "tools/render/Phrase.h"

#include <juce_core/juce_core.h>

#include <cstdint>

#include <optional>
#include <utility>
#include <vector>

namespace render
{
enum class Progress { whenTerminal, always, never };

struct Options
{
    std::vector<juce::File> midiFiles; // none: the notes, else the built-in demo phrase
    std::vector<Note> notes;           // a job's notes, written out instead of a MIDI file
    juce::File output;                 // one render's WAV; the PNG goes next to it
    juce::File outputDir;              // none: one render to output; else each file's WAV and PNG, named after it
    juce::File bundle;                 // none: installed copy, else the built one
    double sampleRate = 48000.0;
    int blockSize = 512;
    int bitDepth = 24;
    double tailSeconds = 2.0;
    juce::String preset;                                           // a factory program's name or index, else a user preset's name
    juce::File presetFile;                                         // a preset file to load instead of a preset by name
    std::vector<std::pair<juce::String, juce::String>> parameters; // id (or name), value text
    juce::File stateIn;
    juce::File stateOut;
    juce::File presetOut;                                    // --save-preset: the sound the settings make, as a user preset
    juce::String presetName;                                 // its name; empty: the file's
    int jobs = 0;                                            // renders at once with outputDir; 0: one per core
    juce::File jobFile;                                      // with outputDir: one render per JSON line instead of the MIDI files
    int drawJobs = 0;                                        // write this many job lines with settings drawn at random
    std::uint64_t seed = 1;                                  // of the drawing
    std::vector<std::pair<juce::String, juce::String>> vary; // id, "LOW:HIGH" or "" for the whole range
    double stallSeconds = 60.0;                              // a render that shows no progress for this long is stopped
    bool worker = false;                                     // a batch's worker: renders the jobs it reads on stdin
    int shard = 1, shards = 1;                               // with outputDir: render share `shard` (from 1) of `shards`
    bool skipExisting = false;                               // leave out files whose outputs are all there
    juce::File report;                                       // none: no report; appended one JSON line per file
    bool reportToStandardOutput = false;                     // --report -
    bool ignoreProgramChanges = false;
    bool list = false;
    bool help = false;
    bool picture = true;
    Progress progress = Progress::whenTerminal;
};

// The WAV a MIDI file renders to in outputDir.
juce::File outputFor (const Options& options, const juce::File& midiFile);

// Everything a render writes for its WAV file: the WAV, and the picture unless turned off.
juce::Array<juce::File> outputsOf (const Options& options, const juce::File& wav);

// True when every output of the WAV file is there, i.e. its render completed.
bool alreadyRendered (const Options& options, const juce::File& wav);

// Which of options.shards shares a MIDI file falls in, from 1: decided by its
// output name alone, so every machine splits any list of files alike.
int shardOf (const Options& options, const juce::File& midiFile);

// The same for an output named directly (a job's), without its extension.
int shardOfName (const juce::String& outputName, int shards);

struct ParseResult
{
    std::optional<Options> options;
    juce::String error;
};

// args excludes the program name.
ParseResult parseArguments (const juce::StringArray& args, const juce::File& workingDirectory);

juce::String usage();

// The name --save-preset gives its preset: --preset-name's, else the file's.
juce::String savedPresetName (const Options& options);

// A strict decimal number: the whole text must be consumed.
std::optional<double> parseNumber (const juce::String& text);
} // namespace render
