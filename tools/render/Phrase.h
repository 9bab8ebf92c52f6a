#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace render
{
// Every track merged into one time-ordered sequence, timestamps in seconds.
// Returns an error text, empty on success.
juce::String loadMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence);

// A short phrase that walks through the four factory programs with program
// changes: a saw riff, a slowly orbiting pad chord, a pitch-wheel bend on a
// sub-heavy note and a fast-orbit chord. Timestamps in seconds.
juce::MidiMessageSequence demoPhrase();

// A note written out in a job rather than read from a MIDI file.
struct Note
{
    int pitch = 60;      // MIDI note number
    int velocity = 100;  // 1 to 127
    double start = 0.0;  // seconds
    double length = 1.0; // seconds
};

// The notes on channel 1, timestamps in seconds, as a MIDI file would give them.
juce::MidiMessageSequence sequenceOf (const std::vector<Note>& notes);

// Events the tool passes on to the plug-in (the rest, meta and sysex, it drops;
// program changes it handles itself).
bool isPlayable (const juce::MidiMessage& message);
} // namespace render
