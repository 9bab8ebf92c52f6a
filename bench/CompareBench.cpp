// Side by side in one process and one run: the built bundle (VST3), the peer
// synth mda JX10 (LV2, from Debian's mda-lv2) and an empty instrument with our
// wrapper, parameters and programs (the framework's floor, VST3). Each plays the
// same script at 48 kHz: a chord every second (alternating two voicings) with
// pitch-wheel sweeps every 10 ms, or nothing at all for idle. The figure is thread
// CPU time of the processBlock calls, median of three runs after a warm-up, the
// three taking turns pass by pass;
// "realtime" is seconds of audio per second of CPU.

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double scriptSeconds = 20.0;
const char* const peerUri = "http://drobilla.net/plugins/mda/JX10";

struct Case
{
    const char* name;
    int voices;
    int block;
};

const Case cases[] {
    { "8 voices", 8, 512 },
    { "1 voice", 1, 512 },
    { "idle (no notes at all)", 0, 512 },
    { "8 voices, block 32", 8, 32 },
};

double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1e-9;
}

std::vector<juce::MidiBuffer> makeScript (int voices, int block)
{
    static constexpr int notes[] { 48, 55, 60, 64, 67, 72, 76, 79 };
    const auto total = static_cast<int> (scriptSeconds * rate);
    std::vector<juce::MidiBuffer> script (static_cast<size_t> ((total + block - 1) / block));
    if (voices == 0)
        return script;

    const auto second = static_cast<int> (rate);
    const auto wheelStep = static_cast<int> (rate / 100.0);
    for (int t = 0; t < total; ++t)
    {
        auto& midi = script[static_cast<size_t> (t / block)];
        const int at = t % block;
        if (t % second == 0)
        {
            const int k = t / second;
            const int lastShift = (k + 1) % 2 * 2; // the previous second's voicing (the last one's at the start)
            const int shift = k % 2 * 2;
            for (int v = 0; v < voices; ++v)
                midi.addEvent (juce::MidiMessage::noteOff (1, notes[v] + lastShift), at);
            for (int v = 0; v < voices; ++v)
                midi.addEvent (juce::MidiMessage::noteOn (1, notes[v] + shift, juce::uint8 { 100 }), at);
        }
        if (t % wheelStep == 0)
        {
            const double phase = static_cast<double> (t % second) / rate;
            const int wheel = 8192 + static_cast<int> (6000.0 * std::sin (juce::MathConstants<double>::twoPi * phase));
            midi.addEvent (juce::MidiMessage::pitchWheel (1, wheel), at);
        }
    }
    return script;
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& id, int block,
                                                 juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, id);
    if (types.isEmpty())
    {
        error = "not found";
        return nullptr;
    }
    auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
    if (instance != nullptr)
        instance->enableAllBuses();
    return instance;
}

struct Contender
{
    const char* label;
    juce::AudioPluginFormat* format;
    juce::String id;
    juce::String missing; // why it cannot be measured, if so
};

// One timed pass of the script through a prepared instance: seconds of audio per CPU second.
double timePass (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer,
                 const std::vector<juce::MidiBuffer>& script)
{
    auto events = script; // the instance may consume its MIDI; copied outside the timing
    const double start = threadSeconds();
    for (auto& midi : events)
        instance.processBlock (buffer, midi);
    const double cpu = threadSeconds() - start;
    return cpu > 0.0 ? scriptSeconds / cpu : 0.0;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}
void comparison (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;

    // RORORA_COMPARE_BUNDLE measures another build of ours, e.g. an older one.
    const auto* otherBundle = std::getenv ("RORORA_COMPARE_BUNDLE");
    Contender contenders[] {
        { "ours", &vst3, otherBundle != nullptr ? juce::String (otherBundle) : juce::String (RORORA_VST3_BUNDLE), {} },
        { "JX10", &lv2, peerUri, {} },
#ifdef RORORA_FLOOR_BUNDLE
        { "floor", &vst3, RORORA_FLOOR_BUNDLE, {} },
#else
        { "floor", &vst3, {}, "not built on this platform" },
#endif
    };

    // The contenders take turns pass by pass, so a change in the machine's
    // speed (it is shared) touches all of them alike; the first pass warms up.
    constexpr size_t numContenders = std::size (contenders);
    double results[std::size (cases)][numContenders] {};
    for (auto _ : state)
    {
        for (size_t k = 0; k < std::size (cases); ++k)
        {
            std::unique_ptr<juce::AudioPluginInstance> instances[numContenders];
            std::vector<juce::AudioBuffer<float>> buffers (numContenders);
            for (size_t c = 0; c < numContenders; ++c)
            {
                auto& contender = contenders[c];
                if (contender.missing.isNotEmpty())
                    continue;
                juce::String error;
                instances[c] = contender.id.isEmpty() ? nullptr : load (*contender.format, contender.id, cases[k].block, error);
                if (instances[c] == nullptr)
                {
                    contender.missing = contender.id + " could not be loaded (" + error + ")";
                    continue;
                }
                instances[c]->prepareToPlay (rate, cases[k].block);
                const int channels = std::max ({ 2, instances[c]->getTotalNumInputChannels(), instances[c]->getTotalNumOutputChannels() });
                buffers[c].setSize (channels, cases[k].block);
                buffers[c].clear();
            }

            const auto script = makeScript (cases[k].voices, cases[k].block);
            std::vector<double> factors[numContenders];
            for (int pass = 0; pass < 4; ++pass)
                for (size_t c = 0; c < numContenders; ++c)
                    if (instances[c] != nullptr)
                    {
                        const double factor = timePass (*instances[c], buffers[c], script);
                        if (pass > 0)
                            factors[c].push_back (factor);
                    }

            for (size_t c = 0; c < numContenders; ++c)
                if (instances[c] != nullptr)
                {
                    instances[c]->releaseResources();
                    results[k][c] = median (factors[c]);
                }
        }
    }

    for (const auto& contender : contenders)
        if (contender.missing.isNotEmpty())
            std::printf ("skipped %s: %s\n", contender.label, contender.missing.toRawUTF8());

    auto cell = [] (double value) { return value > 0.0 ? juce::String (juce::roundToInt (value)) : juce::String ("-"); };
    auto ratio = [] (double a, double b) { return a > 0.0 && b > 0.0 ? juce::String (a / b, 2) : juce::String ("-"); };

    std::printf ("\n| case | ours (x realtime) | JX10 | ours / JX10 | floor | ours / floor |\n|---|---|---|---|---|---|\n");
    for (size_t k = 0; k < std::size (cases); ++k)
    {
        const auto& r = results[k];
        std::printf ("| %s | %s | %s | %s | %s | %s |\n", cases[k].name, cell (r[0]).toRawUTF8(), cell (r[1]).toRawUTF8(),
                     ratio (r[0], r[1]).toRawUTF8(), cell (r[2]).toRawUTF8(), ratio (r[0], r[2]).toRawUTF8());
        const juce::String key = juce::String (cases[k].voices) + "v_b" + juce::String (cases[k].block);
        state.counters[(key + "_ours").toStdString()] = r[0];
        state.counters[(key + "_jx10").toStdString()] = r[1];
        state.counters[(key + "_floor").toStdString()] = r[2];
    }
    std::printf ("\n");
}
} // namespace

// One pass does everything (about a minute); run it alone with --benchmark_filter=comparison.
BENCHMARK (comparison)->Iterations (1)->Unit (benchmark::kSecond);
