/*
 * Runs the rorora-render executable as a child process with given arguments and collects what it
 * returns, while helpers make and read its input and output files. Scratch gives each test a
 * temporary folder to put files in and to list afterwards. writeMidi and writeNote write Standard
 * MIDI input files, and openWav and readWav read rendered WAVs back. reportLines and statuses
 * parse the tool's JSON-lines reports. withArgs concatenates argument lists so a base set of
 * options can be extended per run.
 */
#pragma once

// Running rorora-render as a child process, as a user would, and the files it
// reads and writes.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include "ChildRun.h"

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#ifdef RORORA_RENDER_TOOL

namespace render_tool_test
{
using Run = testing_support::ChildRun;

// The tool's path comes first from RORORA_RENDER_TOOL, then the arguments as given.
inline Run runTool (const juce::StringArray& args)
{
    juce::StringArray command { RORORA_RENDER_TOOL };
    command.addArray (args);
    return testing_support::runChild (command);
}

// A scratch folder per test, gone afterwards.
struct Scratch
{
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }
    // getChildFile also accepts paths with slashes, such as "jobs/sounds/warm.rorora", below the
    // folder.
    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }
    // Every file and folder, recursively, as paths relative to the scratch folder, sorted with
    // case counting, so two listings compare equal only when the contents are the same.
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            result.add (entry.getRelativePathFrom (folder));
        result.sort (false);
        return result;
    }
    juce::File folder = juce::File::createTempFile ("rorora-render-test");
};

struct Event
{
    double seconds;
    juce::MidiMessage message;
};

// A Standard MIDI File at 120 bpm, so one second is 2 * ticksPerQuarter ticks.
inline juce::File writeMidi (const juce::File& file, const std::vector<Event>& events, int ticksPerQuarter = 960)
{
    juce::MidiMessageSequence track;
    for (const auto& event : events)
    {
        auto message = event.message;
        // At 120 bpm one second is two quarter notes, so 0.6 s at 960 ticks per quarter gives 0.6
        // × 2 × 960 = 1152 ticks.
        message.setTimeStamp (std::round (event.seconds * 2.0 * ticksPerQuarter));
        track.addEvent (message);
    }
    // Links each note-off to its note-on within the track.
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (track);
    file.deleteFile(); // an output stream appends to what is there
    juce::FileOutputStream stream (file);
    EXPECT_TRUE (stream.openedOk());
    EXPECT_TRUE (midi.writeTo (stream));
    return file;
}

// Returns nullptr when the file cannot be opened. The stream is released into the reader, which
// owns it because of the true.
inline std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return nullptr;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (stream.release(), true));
}

// On failure a test failure is added and an empty buffer returned, so the calling test still runs
// to its end.
inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    auto reader = openWav (file);
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return {};
    }
    juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}
// A short note, different for each file so every output differs.
inline juce::File writeNote (const juce::File& file, int note, double seconds = 0.2)
{
    return writeMidi (file, { { 0.0, juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)) },
                              { seconds, juce::MidiMessage::noteOff (1, note) } });
}

// Blank lines are skipped; every other line must parse as a JSON object.
inline std::vector<juce::var> reportLines (const juce::File& report)
{
    std::vector<juce::var> lines;
    for (const auto& line : juce::StringArray::fromLines (report.loadFileAsString()))
        if (line.isNotEmpty())
        {
            lines.push_back (juce::JSON::parse (line));
            EXPECT_TRUE (lines.back().isObject()) << "not a JSON object: " << line;
        }
    return lines;
}

// The status of each input in a report, by its file name.
inline std::map<juce::String, juce::String> statuses (const std::vector<juce::var>& lines)
{
    std::map<juce::String, juce::String> result;
    for (const auto& line : lines)
        result[juce::File (line["input"].toString()).getFileName()] = line["status"].toString();
    return result;
}

inline juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (file.getFileName());
    names.sort (false);
    return names;
}

// args is taken by value and returned with more appended, so calls can nest without changing the
// caller's list.
inline juce::StringArray withArgs (juce::StringArray args, const juce::StringArray& more)
{
    args.addArray (more);
    return args;
}
} // namespace render_tool_test

#endif
