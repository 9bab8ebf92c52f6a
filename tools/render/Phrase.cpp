#include "tools/render/Phrase.h"

#include <cmath>

namespace render
{
juce::String loadMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence)
{
    if (! file.existsAsFile())
        return "no MIDI file at " + file.getFullPathName();

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return "cannot read " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();

    juce::MidiFile midi;
    // Missing note-offs are added at the end of their track, so no note hangs into the tail.
    if (! midi.readFrom (stream, true))
        return file.getFullPathName() + " is not a Standard MIDI File (it does not parse)";
    if (midi.getTimeFormat() == 0)
        return file.getFullPathName() + " has no time format";

    midi.convertTimestampTicksToSeconds();
    sequence.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        sequence.addSequence (*midi.getTrack (t), 0.0);
    sequence.sort();

    for (const auto* event : sequence)
        if (event->message.isNoteOn())
            return {};
    return file.getFullPathName() + " has no notes to play";
}

bool isPlayable (const juce::MidiMessage& message)
{
    return message.isNoteOnOrOff() || message.isController() || message.isPitchWheel() || message.isAftertouch()
           || message.isChannelPressure();
}

juce::MidiMessageSequence sequenceOf (const std::vector<Note>& notes)
{
    juce::MidiMessageSequence sequence;
    for (const auto& note : notes)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, note.pitch, static_cast<juce::uint8> (note.velocity)), note.start);
        sequence.addEvent (juce::MidiMessage::noteOff (1, note.pitch), note.start + note.length);
    }
    sequence.sort();
    sequence.updateMatchedPairs();
    return sequence;
}

juce::MidiMessageSequence demoPhrase()
{
    juce::MidiMessageSequence phrase;
    constexpr int channel = 1;

    auto note = [&] (double start, double length, int number, int velocity) {
        phrase.addEvent (juce::MidiMessage::noteOn (channel, number, static_cast<juce::uint8> (velocity)), start);
        phrase.addEvent (juce::MidiMessage::noteOff (channel, number), start + length);
    };
    auto program = [&] (double time, int index) { phrase.addEvent (juce::MidiMessage::programChange (channel, index), time); };

    // Programs change only the parameters they list, so the order matters: the
    // riff comes first, while the envelope is still short.

    // Saw Corner: a driven sixteenth-note riff at 120 bpm.
    program (0.0, 1);
    const int riff[] { 36, 48, 43, 46, 36, 48, 51, 50 };
    for (int step = 0; step < 32; ++step)
        note (step * 0.125, 0.1, riff[step % 8] + (step >= 16 ? 5 : 0), step % 4 == 0 ? 120 : 95);

    // Orbit Pad: a held chord long enough to hear the blend point circle.
    program (4.5, 0);
    for (int number : { 48, 55, 60, 64, 67 })
        note (4.5, 5.0, number, 90);

    // Sub Swirl: one low note, bent up a whole tone and back down with the pitch wheel.
    program (11.0, 2);
    note (11.0, 4.5, 45, 100);
    for (int i = 0; i <= 100; ++i)
    {
        const double shape = std::sin (juce::MathConstants<double>::pi * i / 100.0);
        const int wheel = 8192 + static_cast<int> (std::lround (shape * 8191.0));
        phrase.addEvent (juce::MidiMessage::pitchWheel (channel, wheel), 12.0 + i * 0.025);
    }

    // Fast Vector: a wide chord with the orbit spinning at 6 Hz.
    program (16.5, 3);
    for (int number : { 53, 60, 65, 69, 72 })
        note (16.5, 3.5, number, 100);

    phrase.sort();
    phrase.updateMatchedPairs();
    return phrase;
}
} // namespace render
