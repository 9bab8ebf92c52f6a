/*
 * Renders a MIDI sequence offline through a plug-in instance, block by block, handing each block
 * to a sink and timing only the plug-in's own processing. renderSequence puts the playable events,
 * and program changes when followProgramChanges is set, at sample positions. It then cuts blocks
 * so that each event acting at a block's start begins a block of its own. Program changes are
 * applied through selectProgram before that block rather than sent as MIDI. ProgressBar draws a
 * percentage bar on stderr and redraws only when the whole percent changes.
 */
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
    // Negative times become sample 0, and the rest rounds to the nearest sample: 0.5 s at 48000 Hz
    // is sample 24000.
    return static_cast<juce::int64> (std::llround (juce::jmax (0.0, seconds) * sampleRate));
}

// JUCE's VST3 hosting hands controllers (all of them, the channel-mode ones
// too), the pitch wheel and channel pressure to a plug-in that maps them, as
// ours does, as parameter changes, and those act at the start of the block.
// Program changes the tool applies itself between blocks. Each of these gets
// a block that starts on its own sample.
bool actsAtBlockStart (const juce::MidiMessage& message)
{
    return message.isController() || message.isPitchWheel() || message.isChannelPressure() || message.isProgramChange();
}
} // namespace

juce::int64 renderLength (const juce::MidiMessageSequence& sequence, const RenderSettings& settings)
{
    // A sequence ending at 2.0 s with a 1.5 s tail at 44100 Hz gives 154350 frames.
    return sampleOf (sequence.getEndTime() + settings.tailSeconds, settings.sampleRate);
}

RenderResult renderSequence (juce::AudioPluginInstance& instance, const juce::MidiMessageSequence& sequence, const RenderSettings& settings,
                             const BlockSink& sink, const std::function<void (double)>& progress)
{
    RenderResult result;
    const double sampleRate = settings.sampleRate;
    const int numChannels = instance.getTotalNumOutputChannels();
    // processBlock reads inputs from and writes outputs into one buffer, so it is as wide as the
    // larger side; only the first numChannels go to the sink.
    const int bufferChannels = juce::jmax (numChannels, instance.getTotalNumInputChannels());
    const auto total = renderLength (sequence, settings);

    instance.setNonRealtime (true);
    instance.prepareToPlay (sampleRate, settings.blockSize);

    struct Timed
    {
        juce::int64 sample;
        const juce::MidiMessage* message;
        bool startsBlock;
    };
    std::vector<Timed> events;
    // The entries point into sequence, and the block loop needs them in nondecreasing sample
    // order.
    for (const auto* event : sequence)
    {
        const auto& message = event->message;
        const bool isProgramChange = message.isProgramChange();
        if (isPlayable (message) || (isProgramChange && settings.followProgramChanges))
            events.push_back ({ sampleOf (message.getTimeStamp(), sampleRate), &message, actsAtBlockStart (message) });
    }

    juce::AudioBuffer<float> block (bufferChannels, settings.blockSize);
    juce::MidiBuffer midi;
    size_t next = 0;
    size_t nextCut = 0; // the next event that needs a block of its own
    // nextCut only moves forward, skipping events at or before after and those that need no cut.
    // With a note at 100, a controller at 300 and 512-sample blocks, the first block is 0 to 300;
    // findCut(300) then skips the controller, so the next block is 300 to 812.
    auto findCut = [&] (juce::int64 after) {
        while (nextCut < events.size() && (events[nextCut].sample <= after || ! events[nextCut].startsBlock))
            ++nextCut;
    };

    std::chrono::steady_clock::duration inPlugin {};
    for (juce::int64 position = 0; position < total;)
    {
        findCut (position);
        auto end = juce::jmin (position + settings.blockSize, total);
        if (nextCut < events.size())
            end = juce::jmin (end, events[nextCut].sample);

        midi.clear();
        // Offsets are relative to the block's start; a program change is applied before
        // processBlock, so it takes effect at the block that the cut starts on its sample.
        for (; next < events.size() && events[next].sample < end; ++next)
        {
            const auto& message = *events[next].message;
            if (! message.isProgramChange())
            {
                midi.addEvent (message, static_cast<int> (events[next].sample - position));
                continue;
            }

            const int program = message.getProgramChangeNumber();
            if (program < instance.getNumPrograms())
            {
                selectProgram (instance, program);
                result.programChanges.push_back (
                    { message.getTimeStamp(), message.getChannel(), program, instance.getProgramName (program) });
            }
            else
                result.warnings.addIfNotAlreadyThere ("program change to " + juce::String (program) + " ignored: the plug-in has "
                                                      + juce::String (instance.getNumPrograms()) + " programs");
        }

        const auto length = static_cast<int> (end - position);
        // The last block can be shorter; the storage is kept, and clearing gives the inputs
        // silence and drops the previous block's output.
        block.setSize (bufferChannels, length, false, false, true);
        block.clear();
        const auto started = std::chrono::steady_clock::now();
        instance.processBlock (block, midi);
        inPlugin += std::chrono::steady_clock::now() - started;
        // A sink that returns false stops the render, and frames then counts only the blocks
        // before the rejected one.
        if (! sink (block, numChannels))
        {
            result.stopped = true;
            break;
        }

        position = end;
        result.frames = position;
        if (progress)
            progress (static_cast<double> (position) / static_cast<double> (total));
    }
    result.seconds = std::chrono::duration<double> (inPlugin).count();
    // This is reached both at the end and after a stop, since the stop only breaks out of the
    // loop.
    instance.releaseResources();
    return result;
}

ProgressBar::ProgressBar (bool shouldShow) : enabled (shouldShow) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update (double fraction)
{
    // The value is truncated before clamping, so 0.999 shows as 99 %.
    const int percent = juce::jlimit (0, 100, static_cast<int> (fraction * 100.0));
    if (! enabled || percent == lastPercent)
        return;
    lastPercent = percent;
    constexpr int width = 40;
    // At 37 %, 37 * 40 / 100 gives 14 filled characters.
    const int filled = percent * width / 100;
    std::fprintf (stderr, "\rRendering [%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                  juce::String::repeatedString (" ", width - filled).toRawUTF8(), percent);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    // A newline is written only if a bar was drawn; clearing enabled makes the destructor's call
    // do nothing after an explicit finish.
    if (enabled && lastPercent >= 0)
        std::fputs ("\n", stderr);
    enabled = false;
}
} // namespace render
