// Every MIDI event a file holds acts on its own sample in rorora-render, at any
// block size: the tool's WAV matches the plug-in's processor fed the same
// events directly, each at its exact sample, with no VST3 layer in between.
// JUCE's VST3 hosting turns controllers, the pitch wheel and channel pressure
// into parameter changes, which reach the plug-in at the start of a block.

#include "RenderToolRun.h"
#include "HostedBundle.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <vector>

#ifdef RORORA_RENDER_TOOL

namespace
{
using namespace render_tool_test;

constexpr double tailSeconds = 0.5;

juce::MidiMessage on (int channel, int note) { return juce::MidiMessage::noteOn (channel, note, static_cast<juce::uint8> (100)); }
juce::MidiMessage off (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); }
juce::MidiMessage cc (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); }
juce::MidiMessage bend (int channel, int value) { return juce::MidiMessage::pitchWheel (channel, value); }

// Times are off any block grid and at least 5 ms apart, so that the
// synthesiser's own 32-sample sub-blocks never merge two of them, and no
// controller shares a sample with a note (VST3 delivers the two apart).
std::vector<Event> bends()
{
    return {
        { 0.0102, on (1, 57) },  { 0.1003, bend (1, 12000) }, { 0.1507, bend (1, 16383) }, { 0.2311, bend (1, 4000) },
        { 0.3119, bend (1, 0) }, { 0.4001, bend (1, 8192) },  { 0.4403, bend (2, 16383) }, // another channel's wheel leaves this note alone
        { 0.6, off (1, 57) }
    };
}

std::vector<Event> sustainPedal()
{
    return { { 0.0203, on (1, 48) },      { 0.0203, on (1, 55) },    { 0.0203, on (1, 64) },   { 0.1011, cc (1, 64, 127) },
             { 0.2027, off (1, 48) },     { 0.2027, off (1, 55) },   { 0.2027, off (1, 64) },  { 0.3003, on (1, 72) },
             { 0.4409, off (1, 72) },     { 0.6261, cc (1, 64, 0) }, // the held notes end here, not at a block start
             { 0.7013, cc (2, 64, 127) },                            // another channel's pedal
             { 0.7517, on (1, 60) },      { 0.8101, off (1, 60) },   { 0.9, cc (1, 64, 127) }, { 0.9513, on (1, 67) },
             { 0.9911, off (1, 67) },     { 1.0509, cc (1, 64, 0) } };
}

std::vector<Event> notesOffAndControllers()
{
    return { { 0.0151, on (1, 48) },     { 0.0151, on (1, 60) },
             { 0.2003, cc (1, 1, 90) },  { 0.2507, juce::MidiMessage::channelPressureChange (1, 70) },
             { 0.3127, cc (1, 123, 0) }, // all notes off
             { 0.4009, on (1, 52) },     { 0.4009, on (1, 59) },
             { 0.5, cc (2, 7, 30) },     { 0.6333, cc (1, 120, 0) },  // all sound off
             { 0.7011, on (1, 65) },     { 0.7507, cc (1, 66, 127) }, // sostenuto holds 65
             { 0.8003, off (1, 65) },    { 0.8101, on (1, 67) },
             { 0.8603, off (1, 67) },    { 0.9203, cc (1, 121, 0) }, // reset all controllers
             { 1.0021, cc (1, 66, 0) } };
}

struct Timed
{
    juce::int64 sample;
    juce::MidiMessage message;
};

// The file's channel events at their samples, read back with JUCE alone.
std::vector<Timed> eventsOf (const juce::File& file, double sampleRate, double& endSeconds)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    EXPECT_TRUE (midi.readFrom (stream, true));
    midi.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence sequence;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        sequence.addSequence (*midi.getTrack (t), 0.0);
    sequence.sort();
    endSeconds = sequence.getEndTime();

    std::vector<Timed> events;
    for (const auto* event : sequence)
        if (! event->message.isMetaEvent())
            events.push_back ({ std::llround (event->message.getTimeStamp() * sampleRate), event->message });
    return events;
}

// The processor itself, with every event at offset 0 of a block of its own.
juce::AudioBuffer<float> renderDirectly (const std::vector<Timed>& events, double sampleRate, int length)
{
    constexpr int maxBlock = 1024;
    VectorProcessor processor;
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, maxBlock);

    juce::AudioBuffer<float> result (2, length);
    juce::AudioBuffer<float> block (2, maxBlock);
    size_t next = 0;
    for (juce::int64 position = 0; position < length;)
    {
        juce::MidiBuffer midi;
        for (; next < events.size() && events[next].sample <= position; ++next)
            midi.addEvent (events[next].message, 0);
        auto end = std::min<juce::int64> (length, position + maxBlock);
        if (next < events.size())
            end = std::min (end, events[next].sample);

        const auto size = static_cast<int> (end - position);
        block.setSize (2, size, false, false, true);
        processor.processBlock (block, midi);
        for (int channel = 0; channel < 2; ++channel)
            result.copyFrom (channel, static_cast<int> (position), block, channel, 0, size);
        position = end;
    }
    return result;
}

struct Difference
{
    float largest = 0.0f;
    int atSample = 0;
};

Difference compare (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    Difference result;
    for (int channel = 0; channel < 2; ++channel)
        for (int s = 0; s < a.getNumSamples(); ++s)
            if (const float d = std::abs (a.getSample (channel, s) - b.getSample (channel, s)); d > result.largest)
                result = { d, s };
    return result;
}
} // namespace

TEST (RenderEventTiming, EveryEventActsOnItsOwnSampleAtAnyBlockSize)
{
    struct Piece
    {
        const char* name;
        std::vector<Event> events;
    };
    const Piece pieces[] { { "pitch wheel", bends() },
                           { "sustain pedal", sustainPedal() },
                           { "notes off, pressure, sostenuto", notesOffAndControllers() } };
    struct Setting
    {
        double sampleRate;
        int blockSize;
    };
    const Setting settings[] { { 48000.0, 16 }, { 48000.0, 512 }, { 48000.0, 4096 }, { 44100.0, 100 }, { 96000.0, 4096 } };

    Scratch scratch;
    for (const auto& piece : pieces)
    {
        const auto midi = writeMidi (scratch / "piece.mid", piece.events);
        for (const auto& setting : settings)
        {
            SCOPED_TRACE (juce::String (piece.name) + " at " + juce::String (setting.sampleRate, 0) + " Hz, blocks of "
                          + juce::String (setting.blockSize));
            const auto wav = scratch / "piece.wav";
            const auto run = runTool ({ midi.getFullPathName(), "-b", testing_support::builtBundle, "-o", wav.getFullPathName(), "--bits",
                                        "32", "--no-png", "--tail", juce::String (tailSeconds), "-r", juce::String (setting.sampleRate, 0),
                                        "--block-size", juce::String (setting.blockSize) });
            ASSERT_EQ (run.exitCode, 0) << run.output;

            double endSeconds = 0.0;
            const auto events = eventsOf (midi, setting.sampleRate, endSeconds);
            const auto rendered = readWav (wav);
            ASSERT_EQ (rendered.getNumChannels(), 2);
            ASSERT_EQ (rendered.getNumSamples(), std::llround ((endSeconds + tailSeconds) * setting.sampleRate));

            const auto expected = renderDirectly (events, setting.sampleRate, rendered.getNumSamples());
            ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f) << "the piece should be heard";
            const auto difference = compare (rendered, expected);
            EXPECT_LE (difference.largest, 1e-6f) << "largest difference " << difference.largest << " at sample " << difference.atSample;
        }
    }
}

#endif
