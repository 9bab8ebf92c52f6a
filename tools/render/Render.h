#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace render
{
struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    double tailSeconds = 2.0;
    bool followProgramChanges = true;
};

// A program change the render applied.
struct AppliedProgram
{
    double seconds = 0.0;
    int channel = 1;
    int program = 0;
    juce::String name;
};

struct RenderResult
{
    juce::int64 frames = 0; // handed to the sink
    bool stopped = false;   // the sink refused a block
    double seconds = 0.0;   // wall-clock time spent in the plug-in
    std::vector<AppliedProgram> programChanges;
    juce::StringArray warnings; // e.g. program changes that name no program
};

// How many frames renderSequence plays: up to the tail after the last event.
juce::int64 renderLength (const juce::MidiMessageSequence& sequence, const RenderSettings& settings);

// Takes each rendered block in turn (its first numChannels channels are the
// output); false stops the render.
using BlockSink = std::function<bool (const juce::AudioBuffer<float>& block, int numChannels)>;

// Plays the sequence (timestamps in seconds) from its start until the tail
// after its last event, every event on its own sample, switching programs
// where the sequence says so unless told not to, and hands the audio on block
// by block. progress gets the fraction done, now and then.
RenderResult renderSequence (juce::AudioPluginInstance& instance, const juce::MidiMessageSequence& sequence, const RenderSettings& settings,
                             const BlockSink& sink, const std::function<void (double)>& progress);

// A bar on stderr that redraws itself in place.
class ProgressBar
{
public:
    explicit ProgressBar (bool enabled);
    ~ProgressBar();
    void update (double fraction);
    void finish();

private:
    bool enabled;
    int lastPercent = -1;
};
} // namespace render
