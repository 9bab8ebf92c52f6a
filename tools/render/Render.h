#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace render
{
struct RenderResult
{
    juce::AudioBuffer<float> audio;
    double seconds = 0.0;       // wall-clock time spent in the plug-in
    juce::StringArray warnings; // e.g. program changes that name no program
};

// Plays the sequence (timestamps in seconds) from its start until tailSeconds
// after its last event, switching programs where the sequence says so.
// progress gets the fraction done, now and then.
RenderResult renderSequence (juce::AudioPluginInstance& instance, const juce::MidiMessageSequence& sequence,
                             double sampleRate, int blockSize, double tailSeconds,
                             const std::function<void (double)>& progress);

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
