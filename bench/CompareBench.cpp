// Side by side in one process and one run: the built bundle as VST3 and as
// LV2, the peer synth mda JX10 (LV2, from Debian's mda-lv2) and an empty
// instrument with our VST3 wrapper, parameters and programs (the framework's
// floor). Each plays the same script at 48 kHz: a chord every second
// (alternating two voicings) with pitch-wheel sweeps every 10 ms, or nothing at
// all for idle. The figure is thread CPU time of the processBlock calls, median
// (and range) of the timed passes after a warm-up, the contenders taking turns
// pass by pass; "realtime" is seconds of audio per second of CPU.

#include "lib/host/Lv2Bundle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// Every instance is created and prepared at this rate, and the script's event positions are
// counted in samples at this rate.
constexpr double rate = 48000.0;
// timePass divides this length by the measured CPU time, so a script given to timePass must be
// built with this default length.
constexpr double scriptSeconds = 20.0;
// These passes come after one warm-up pass. With 5 values, spreadOf takes index 2 as the median.
constexpr int timedPasses = 5;
// This identifier is handed to the LV2 format as the "file" to search, the same way a bundle path
// is handed to the VST3 format.
const char* const peerUri = "http://drobilla.net/plugins/mda/JX10";

// A voices value of 0 gives an idle script with no events. The value must be at most 8, because
// makeScript indexes an eight-note table with it.
struct Case
{
    const char* name;
    int voices;
    int block;
};

// The results rows follow this order. Each counter key is built from voices and block, so two
// cases with the same pair would write to the same counter.
const Case cases[] {
    { "8 voices, block 32", 8, 32 },   { "8 voices, block 64", 8, 64 },     { "8 voices, block 128", 8, 128 },
    { "8 voices, block 512", 8, 512 }, { "8 voices, block 4096", 8, 4096 }, { "1 voice, block 512", 1, 512 },
    { "idle, block 32", 0, 32 },       { "idle, block 64", 0, 64 },         { "idle, block 128", 0, 128 },
    { "idle, block 512", 0, 512 },     { "idle, block 4096", 0, 4096 },
};

// Only the calling thread's CPU time is counted, so work a plug-in does on its own threads is not
// included.
double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1e-9;
}

// Returns one MidiBuffer per block, with event positions relative to the block's start.
std::vector<juce::MidiBuffer> makeScript (int voices, int block, double seconds = scriptSeconds)
{
    static constexpr int notes[] { 48, 55, 60, 64, 67, 72, 76, 79 };
    const auto total = static_cast<int> (seconds * rate);
    // The count rounds up: 20 s at 48 kHz is 960000 samples, and with block 4096 that gives
    // (960000 + 4095) / 4096 = 235 buffers, the last one only partly used.
    std::vector<juce::MidiBuffer> script (static_cast<size_t> ((total + block - 1) / block));
    // The idle script keeps the full buffer count, so it drives the same number of processBlock
    // calls with empty MIDI.
    if (voices == 0)
        return script;

    const auto second = static_cast<int> (rate);
    // At 48 kHz this is 480 samples, a wheel event every 10 ms.
    const auto wheelStep = static_cast<int> (rate / 100.0);
    // Every sample is visited, but events are added only at whole seconds and on wheel steps.
    for (int t = 0; t < total; ++t)
    {
        auto& midi = script[static_cast<size_t> (t / block)];
        const int at = t % block;
        if (t % second == 0)
        {
            const int k = t / second;
            // Even seconds play the base voicing and odd seconds play it two semitones up. At k =
            // 1, note-offs go to the base notes and note-ons to the base + 2. At k = 0, the
            // note-offs are for notes that never sounded.
            const int lastShift = (k + 1) % 2 * 2; // the previous second's voicing (the last one's at the start)
            const int shift = k % 2 * 2;
            // The note-offs are added before the note-ons at the same sample position.
            for (int v = 0; v < voices; ++v)
                midi.addEvent (juce::MidiMessage::noteOff (1, notes[v] + lastShift), at);
            for (int v = 0; v < voices; ++v)
                midi.addEvent (juce::MidiMessage::noteOn (1, notes[v] + shift, juce::uint8 { 100 }), at);
        }
        if (t % wheelStep == 0)
        {
            // The phase runs from 0 to 1 across each second, so the wheel makes one sine cycle per
            // second.
            const double phase = static_cast<double> (t % second) / rate;
            // The wheel stays within 2192 to 14192, inside the 14-bit range. At t = 12000 the
            // phase is 0.25, the sine is 1, and the wheel is 14192.
            const int wheel = 8192 + static_cast<int> (6000.0 * std::sin (juce::MathConstants<double>::twoPi * phase));
            midi.addEvent (juce::MidiMessage::pitchWheel (1, wheel), at);
        }
    }
    return script;
}

// Takes the first description found for the id. When none is found, error is set to "not found";
// otherwise error is whatever instance creation reports.
std::unique_ptr<juce::AudioPluginInstance> loadFrom (juce::AudioPluginFormat& format, const juce::String& id, int block,
                                                     juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, id);
    if (types.isEmpty())
    {
        error = "not found";
        return nullptr;
    }
    return format.createInstanceFromDescription (*types[0], rate, block, error);
}

// The contenders, loaded the same way every time.
struct Contenders
{
    // The loaders below capture this, so Contenders must stay where it was built and must not be
    // copied or moved.
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    // RORORA_COMPARE_VST3 and RORORA_COMPARE_LV2 add another build of ours
    // (an older one, say) to the same run, as "other VST3" and "other LV2".
    static const char* other (const char* variable)
    {
        const auto* path = std::getenv (variable);
        // A variable that is set but empty counts as unset.
        return path != nullptr && *path != 0 ? path : nullptr;
    }
    qir::host::Lv2BundleHost ourLv2 { juce::File (RORORA_LV2_BUNDLE) };
    // This is set only when RORORA_COMPARE_LV2 is given, and its loader is added only after it
    // exists.
    std::unique_ptr<qir::host::Lv2BundleHost> otherLv2;

    struct Entry
    {
        const char* label;
        std::function<std::unique_ptr<juce::AudioPluginInstance> (int block, juce::String& error)> load;
        // A non-empty value marks the entry as skipped. prepared then returns null at once,
        // without calling load.
        juce::String missing; // why it cannot be measured, if so
    };
    // Indices 0 to 3 are fixed (ours VST3, ours LV2, JX10, floor), and both the printed table and
    // hostedBlock's arguments rely on them. Other builds are appended after these.
    std::vector<Entry> entries;

    Contenders()
    {
        const juce::String ourVst3 (RORORA_VST3_BUNDLE);
        entries.push_back (
            { "ours VST3", [this, ourVst3] (int block, juce::String& error) { return loadFrom (vst3, ourVst3, block, error); }, {} });
        entries.push_back ({ "ours LV2",
                             [this] (int block, juce::String& error) {
                                 auto instance = ourLv2.createInstance (rate, block);
                                 // The host's error is copied whether or not an instance came
                                 // back.
                                 error = ourLv2.getError();
                                 return instance;
                             },
                             {} });
        entries.push_back ({ "JX10", [this] (int block, juce::String& error) { return loadFrom (lv2, peerUri, block, error); }, {} });
#ifdef RORORA_FLOOR_BUNDLE
        entries.push_back (
            { "floor", [this] (int block, juce::String& error) { return loadFrom (vst3, RORORA_FLOOR_BUNDLE, block, error); }, {} });
#else
        // With no build, the entry keeps index 3 but has no loader, and missing is set so load is
        // never called.
        entries.push_back ({ "floor", nullptr, "not built on this platform" });
#endif
        if (const auto* path = other ("RORORA_COMPARE_VST3"))
        {
            const juce::String otherVst3 (path);
            entries.push_back ({ "other VST3",
                                 [this, otherVst3] (int block, juce::String& error) { return loadFrom (vst3, otherVst3, block, error); },
                                 {} });
        }
        if (const auto* path = other ("RORORA_COMPARE_LV2"))
        {
            otherLv2 = std::make_unique<qir::host::Lv2BundleHost> (juce::File (juce::String (path)));
            entries.push_back ({ "other LV2",
                                 [this] (int block, juce::String& error) {
                                     auto instance = otherLv2->createInstance (rate, block);
                                     error = otherLv2->getError();
                                     return instance;
                                 },
                                 {} });
        }
    }

    // Returns -1 when no entry has the label, as with an optional build that was not asked for.
    int indexOf (const char* label) const
    {
        for (size_t i = 0; i < entries.size(); ++i)
            if (std::strcmp (entries[i].label, label) == 0)
                return static_cast<int> (i);
        return -1;
    }

    // A failed load is recorded in missing, so later cases skip this contender instead of
    // retrying. The reason is printed once at the end.
    std::unique_ptr<juce::AudioPluginInstance> prepared (size_t index, int block)
    {
        auto& entry = entries[index];
        if (entry.missing.isNotEmpty())
            return nullptr;
        juce::String error;
        auto instance = entry.load (block, error);
        if (instance == nullptr)
        {
            entry.missing = "could not be loaded (" + error + ")";
            return nullptr;
        }
        // The buses are enabled before prepareToPlay.
        instance->enableAllBuses();
        instance->prepareToPlay (rate, block);
        return instance;
    }
};

juce::AudioBuffer<float> bufferFor (juce::AudioPluginInstance& instance, int block)
{
    // processBlock uses one buffer for input and output, so the buffer needs the larger of the two
    // channel counts, and at least 2.
    const int channels = std::max ({ 2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels() });
    juce::AudioBuffer<float> buffer (channels, block);
    buffer.clear();
    return buffer;
}

// One timed pass of the script through a prepared instance: seconds of audio per CPU second.
double timePass (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, const std::vector<juce::MidiBuffer>& script)
{
    // The copy is made before the clock starts, so the copy is not timed.
    auto events = script; // the instance may consume its MIDI; copied outside the timing
    const double start = threadSeconds();
    for (auto& midi : events)
        instance.processBlock (buffer, midi);
    const double cpu = threadSeconds() - start;
    // For example, 20 s of audio in 0.1 s of CPU gives 200. A zero CPU reading gives 0, which the
    // table prints as "-".
    return cpu > 0.0 ? scriptSeconds / cpu : 0.0;
}

struct Spread
{
    // All zeros means nothing was measured, and cell and ratio test for this through median > 0.
    double median = 0.0, low = 0.0, high = 0.0;
};

Spread spreadOf (std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort (values.begin(), values.end());
    // This is the upper middle value. With 5 values it is index 2, the true median.
    return { values[values.size() / 2], values.front(), values.back() };
}

void comparison (benchmark::State& state)
{
    // This lives for the whole function, so JUCE stays initialised while the plug-ins are loaded,
    // run and destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    Contenders contenders;
    const size_t numContenders = contenders.entries.size();

    // Cells for contenders that never ran stay as zero Spreads.
    std::vector<std::vector<Spread>> results (std::size (cases), std::vector<Spread> (numContenders));
    for (auto _ : state)
    {
        for (size_t k = 0; k < std::size (cases); ++k)
        {
            // Instances are made fresh for each case, because the block size is fixed at creation
            // and preparation. They are destroyed at the end of the case.
            std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
            std::vector<juce::AudioBuffer<float>> buffers;
            for (size_t c = 0; c < numContenders; ++c)
            {
                instances.push_back (contenders.prepared (c, cases[k].block));
                // An empty buffer keeps buffers index-aligned with instances when a contender is
                // missing.
                buffers.push_back (instances.back() != nullptr ? bufferFor (*instances.back(), cases[k].block)
                                                               : juce::AudioBuffer<float>());
            }

            // Turns pass by pass, so a change in the machine's speed (it is
            // shared) touches every contender alike; the first pass warms up.
            const auto script = makeScript (cases[k].voices, cases[k].block);
            std::vector<std::vector<double>> factors (numContenders);
            // Pass 0 warms up and is discarded. Within each pass the contenders run one after
            // another, so their timings interleave.
            for (int pass = 0; pass <= timedPasses; ++pass)
                for (size_t c = 0; c < numContenders; ++c)
                    if (instances[c] != nullptr)
                        if (const double factor = timePass (*instances[c], buffers[c], script); pass > 0)
                            factors[c].push_back (factor);

            for (size_t c = 0; c < numContenders; ++c)
                if (instances[c] != nullptr)
                {
                    // Resources are released before the instance is destroyed at the end of this
                    // case.
                    instances[c]->releaseResources();
                    results[k][c] = spreadOf (factors[c]);
                }
        }
    }

    for (const auto& entry : contenders.entries)
        if (entry.missing.isNotEmpty())
            std::printf ("skipped %s: %s\n", entry.label, entry.missing.toRawUTF8());

    // For example, median 183.6, low 180.2 and high 190.9 print as "184 (180–191)".
    auto cell = [] (const Spread& s) {
        return s.median > 0.0 ? juce::String (juce::roundToInt (s.median)) + " (" + juce::String (juce::roundToInt (s.low)) + "–"
                                    + juce::String (juce::roundToInt (s.high)) + ")"
                              : juce::String ("-");
    };
    // The ratio of medians to two decimals: 184 / 92 prints as "2.00". It prints "-" if either
    // side is missing.
    auto ratio = [] (const Spread& a, const Spread& b) {
        return a.median > 0.0 && b.median > 0.0 ? juce::String (a.median / b.median, 2) : juce::String ("-");
    };

    std::printf ("\n× realtime, median (range) of %d passes\n\n", timedPasses);
    // This table reads fixed indices 0 to 3, so the other builds do not appear in it.
    std::printf ("| case | ours VST3 | ours LV2 | JX10 | floor | VST3 / JX10 | LV2 / JX10 | VST3 / floor |\n");
    std::printf ("|---|---|---|---|---|---|---|---|\n");
    for (size_t k = 0; k < std::size (cases); ++k)
    {
        const auto& r = results[k];
        std::printf ("| %s | %s | %s | %s | %s | %s | %s | %s |\n", cases[k].name, cell (r[0]).toRawUTF8(), cell (r[1]).toRawUTF8(),
                     cell (r[2]).toRawUTF8(), cell (r[3]).toRawUTF8(), ratio (r[0], r[2]).toRawUTF8(), ratio (r[1], r[2]).toRawUTF8(),
                     ratio (r[0], r[3]).toRawUTF8());
        // For example, 8 voices at block 64 gives the counter "8v_b64_ours_VST3", and idle at
        // block 32 gives "0v_b32_JX10".
        const juce::String key = juce::String (cases[k].voices) + "v_b" + juce::String (cases[k].block);
        for (size_t c = 0; c < numContenders; ++c)
            state.counters[(key + "_" + juce::String (contenders.entries[c].label).replaceCharacter (' ', '_')).toStdString()] =
                r[c].median;
    }
    std::printf ("\n");

    // Ours against the other build of ours, each over JX10 as measured in this run.
    const int otherVst3 = contenders.indexOf ("other VST3"), otherLv2 = contenders.indexOf ("other LV2");
    if (otherVst3 >= 0 || otherLv2 >= 0)
    {
        // An absent build yields a zero Spread, which ratio prints as "-".
        const auto pick = [] (const std::vector<Spread>& r, int c) { return c >= 0 ? r[static_cast<size_t> (c)] : Spread {}; };
        std::printf ("| case | VST3 / JX10 other → ours | LV2 / JX10 other → ours | VST3 ours / other | LV2 ours / other |\n");
        std::printf ("|---|---|---|---|---|\n");
        for (size_t k = 0; k < std::size (cases); ++k)
        {
            const auto& r = results[k];
            // Each of the first two columns shows the other build's ratio to JX10, then ours.
            std::printf ("| %s | %s → %s | %s → %s | %s | %s |\n", cases[k].name, ratio (pick (r, otherVst3), r[2]).toRawUTF8(),
                         ratio (r[0], r[2]).toRawUTF8(), ratio (pick (r, otherLv2), r[2]).toRawUTF8(), ratio (r[1], r[2]).toRawUTF8(),
                         ratio (r[0], pick (r, otherVst3)).toRawUTF8(), ratio (r[1], pick (r, otherLv2)).toRawUTF8());
        }
        std::printf ("\n");
    }
}

// One contender alone, block after block of the script (looping): the cost
// per hosted block, and a steady loop for a profiler.
void hostedBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Contenders contenders;
    // The registered indices 0 to 3 always exist, because the first four entries are added
    // unconditionally.
    const auto index = static_cast<size_t> (state.range (0));
    const int voices = static_cast<int> (state.range (1));
    const int block = static_cast<int> (state.range (2));

    auto instance = contenders.prepared (index, block);
    if (instance == nullptr)
    {
        state.SkipWithError ((juce::String (contenders.entries[index].label) + " " + contenders.entries[index].missing).toRawUTF8());
        return;
    }
    auto buffer = bufferFor (*instance, block);
    // A 2 s script, for example 3000 buffers at block 32, replayed in a loop.
    const auto script = makeScript (voices, block, 2.0);
    auto events = script;
    size_t next = 0;

    const double start = threadSeconds();
    for (auto _ : state)
    {
        // When the copy is used up, it is refreshed with the benchmark timer paused. The thread
        // CPU clock keeps running through the refresh.
        if (next == events.size())
        {
            state.PauseTiming();
            events = script;
            next = 0;
            state.ResumeTiming();
        }
        instance->processBlock (buffer, events[next++]);
    }
    const double cpu = threadSeconds() - start;
    if (cpu > 0.0)
    {
        // For example, 100000 blocks of 512 is about 1066.7 s of audio, and in 2 s of CPU that
        // gives about 533.
        state.counters["realtime"] = static_cast<double> (state.iterations()) * block / rate / cpu;
        // The measured CPU time spread over the iterations, in microseconds per block.
        state.counters["us_per_block"] = cpu * 1e6 / static_cast<double> (state.iterations());
    }
    state.SetLabel (contenders.entries[index].label);
}
} // namespace

// One pass does everything (a few minutes); run it alone with --benchmark_filter=comparison.
BENCHMARK (comparison)->Iterations (1)->Unit (benchmark::kSecond);

// contender: 0 ours VST3, 1 ours LV2, 2 JX10, 3 floor.
BENCHMARK (hostedBlock)
    ->ArgNames ({ "contender", "voices", "block" })
    ->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1, 8 }, { 32, 512 } })
    ->Unit (benchmark::kMicrosecond);
