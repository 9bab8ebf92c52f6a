#include "tools/render/Render.h"
#include "tools/render/Phrase.h"
#include "tools/render/Plugin.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace render
{
namespace
{
juce::int64 sampleOf (double seconds, double sampleRate)
{
    return static_cast<juce::int64> (std::llround (juce::jmax (0.0, seconds) * sampleRate));
}
} // namespace

RenderResult renderSequence (juce::AudioPluginInstance& instance, const juce::MidiMessageSequence& sequence,
                             double sampleRate, int blockSize, double tailSeconds,
                             const std::function<void (double)>& progress)
{
    RenderResult result;
    const int numChannels = instance.getTotalNumOutputChannels();
    const int bufferChannels = juce::jmax (numChannels, instance.getTotalNumInputChannels());
    const auto total = sampleOf (sequence.getEndTime() + tailSeconds, sampleRate);
    result.audio.setSize (numChannels, static_cast<int> (total));
    result.audio.clear();

    instance.setNonRealtime (true);
    instance.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (bufferChannels, blockSize);
    const int numEvents = sequence.getNumEvents();
    int next = 0;
    auto eventSample = [&] (int i) { return sampleOf (sequence.getEventPointer (i)->message.getTimeStamp(), sampleRate); };

    const auto started = std::chrono::steady_clock::now();
    for (juce::int64 position = 0; position < total;)
    {
        auto end = juce::jmin (position + blockSize, total);

        // A program change cuts the block short so it takes effect on its own sample.
        for (int i = next; i < numEvents && eventSample (i) < end; ++i)
            if (sequence.getEventPointer (i)->message.isProgramChange() && eventSample (i) > position)
            {
                end = eventSample (i);
                break;
            }

        juce::MidiBuffer midi;
        for (; next < numEvents && eventSample (next) < end; ++next)
        {
            const auto& message = sequence.getEventPointer (next)->message;
            if (message.isProgramChange())
            {
                const int program = message.getProgramChangeNumber();
                if (program < instance.getNumPrograms())
                    selectProgram (instance, program);
                else
                    result.warnings.addIfNotAlreadyThere ("program change to " + juce::String (program)
                                                          + " ignored: the plug-in has "
                                                          + juce::String (instance.getNumPrograms()) + " programs");
            }
            else if (isPlayable (message))
                midi.addEvent (message, static_cast<int> (juce::jmax<juce::int64> (0, eventSample (next) - position)));
        }

        const auto length = static_cast<int> (end - position);
        block.setSize (bufferChannels, length, false, false, true);
        block.clear();
        instance.processBlock (block, midi);
        for (int channel = 0; channel < numChannels; ++channel)
            result.audio.copyFrom (channel, static_cast<int> (position), block, channel, 0, length);

        position = end;
        if (progress)
            progress (static_cast<double> (position) / static_cast<double> (total));
    }
    result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    instance.releaseResources();
    return result;
}

ProgressBar::ProgressBar (bool shouldShow) : enabled (shouldShow) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update (double fraction)
{
    const int percent = juce::jlimit (0, 100, static_cast<int> (fraction * 100.0));
    if (! enabled || percent == lastPercent)
        return;
    lastPercent = percent;
    constexpr int width = 40;
    const int filled = percent * width / 100;
    std::fprintf (stderr, "\rRendering [%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                  juce::String::repeatedString (" ", width - filled).toRawUTF8(), percent);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    if (enabled && lastPercent >= 0)
        std::fputs ("\n", stderr);
    enabled = false;
}
} // namespace render
