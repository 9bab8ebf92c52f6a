// Render cost of the instrument at 48 kHz in blocks of 512.
// "realtime" is seconds of audio per second of CPU; "ns_per_voice_sample" is
// CPU time per sample of one voice (for the drive stage: of one channel).

#include "lib/syn/DcBlocker.h"
#include "lib/syn/DriveStage.h"
#include "lib/syn/LogCosh.h"
#include "lib/syn/PolyBlepOsc.h"
#include "lib/syn/SimdTargets.h"
#include "lib/syn/ReferenceVoices.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Plain numbers from the process CPU time of the timed loop.
void setCounters (benchmark::State& state, int voicesOrChannels, std::clock_t started, int samplesPerBlock = blockSize,
                  double rate = sampleRate)
{
    const double cpuSeconds = static_cast<double> (std::clock() - started) / CLOCKS_PER_SEC;
    const double blocks = static_cast<double> (state.iterations());
    if (cpuSeconds <= 0.0 || blocks <= 0.0)
        return;
    state.counters["realtime"] = blocks * samplesPerBlock / rate / cpuSeconds;
    state.counters["us_per_block"] = cpuSeconds * 1e6 / blocks;
    if (voicesOrChannels > 0)
        state.counters["ns_per_voice_sample"] = cpuSeconds * 1e9 / (blocks * samplesPerBlock * voicesOrChannels);
}

// The index-th of a set of vector targets, the best first; 0 past the last.
std::int64_t nthTarget (std::int64_t targets, long index)
{
    for (; targets != 0; targets &= targets - 1)
        if (index-- == 0)
            return targets & -targets;
    return 0;
}

juce::MidiBuffer chord (int numNotes)
{
    static constexpr int notes[] { 48, 55, 60, 64, 67, 72, 76, 79 };
    juce::MidiBuffer midi;
    for (int i = 0; i < numNotes; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, notes[i], juce::uint8 { 100 }), 0);
    return midi;
}

qir::syn::VoicePool::Reference referenceIf (bool exact) { return exact ? &qir::syn::renderReference : nullptr; }

// Starts the notes, then times whole blocks of the prepared processor.
void timeBlocks (benchmark::State& state, VectorProcessor& processor, int numNotes, int voicesCounted, int samplesPerBlock = blockSize,
                 double rate = sampleRate)
{
    juce::AudioBuffer<float> buffer (2, samplesPerBlock);
    auto midi = chord (numNotes);
    processor.processBlock (buffer, midi);

    juce::MidiBuffer none;
    const auto started = std::clock();
    for (auto _ : state)
    {
        processor.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setCounters (state, voicesCounted, started, samplesPerBlock, rate);
}

// The cost against held voices (0 is idle: no note since the last reset), block size and rate.
void processBlockScaling (benchmark::State& state)
{
    const int numNotes = static_cast<int> (state.range (0));
    const int samplesPerBlock = static_cast<int> (state.range (1));
    const auto rate = static_cast<double> (state.range (2));
    VectorProcessor processor;
    processor.prepareToPlay (rate, samplesPerBlock);
    // A block's worth of silence first, so the output stage has settled from its reset.
    juce::AudioBuffer<float> settle (2, static_cast<int> (rate));
    juce::MidiBuffer none;
    processor.processBlock (settle, none);
    timeBlocks (state, processor, numNotes, numNotes, samplesPerBlock, rate);
}

// Held notes through the whole processor: voices, drive and volume.
void processBlockWithHeldNotes (benchmark::State& state)
{
    const int numNotes = static_cast<int> (state.range (0));
    VectorProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    processor.useReference (referenceIf (state.range (1) != 0));
    timeBlocks (state, processor, numNotes, numNotes);
}

// One voice rendering on its own, no output stage.
void oneVoice (benchmark::State& state)
{
    VectorProcessor processor; // for its parameters
    qir::syn::VoicePool pool (1);
    juce::Synthesiser synth;
    synth.addSound (new VectorSound());
    auto* voice = new VectorVoice (processor.voiceParams, pool, 0);
    synth.addVoice (voice);
    synth.setCurrentPlaybackSampleRate (sampleRate);
    voice->prepare (sampleRate);
    voice->useReference (referenceIf (state.range (0) != 0));
    synth.noteOn (1, 60, 0.8f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none;
    const auto started = std::clock();
    for (auto _ : state)
    {
        buffer.clear();
        synth.renderNextBlock (buffer, none, 0, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setCounters (state, 1, started);
}

// Held voices rendered together in their vector lanes, no output stage, per
// kernel: 2 t + n for the t-th vector target this CPU runs (the best first,
// the baseline last), full width (n = 0) or narrow (n = 1), as labelled.
void voiceLanes (benchmark::State& state)
{
    const auto target = nthTarget (qir::syn::VoiceLanes::targets(), state.range (0) / 2);
    const qir::syn::VoiceLanes::Kernel kernel { target, state.range (0) % 2 == 1 };
    const int count = static_cast<int> (state.range (1));
    if (target == 0)
    {
        state.SkipWithError ("this CPU runs fewer targets");
        return;
    }
    state.SetLabel (std::string (qir::syn::simd::name (target)) + (kernel.narrow ? " narrow" : ""));
    VectorProcessor processor; // for its parameters
    qir::syn::VoicePool pool (count);
    VectorVoice* voices[8];
    std::vector<std::unique_ptr<VectorVoice>> owned;
    for (int i = 0; i < count; ++i)
    {
        owned.push_back (std::make_unique<VectorVoice> (processor.voiceParams, pool, i));
        voices[i] = owned.back().get();
        voices[i]->prepare (sampleRate);
        voices[i]->startNote (48 + 3 * i, 0.8f, nullptr, 8192);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto started = std::clock();
    for (auto _ : state)
    {
        buffer.clear();
        VectorVoice::renderTogether (voices, count, buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize, kernel);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setCounters (state, count, started);
}

// The output stage (drive and DC blocker) on a fixed, ever-changing signal, as
// the processor runs it after the voices, so it sees real input with no voice
// costing anything.
void driveStage (benchmark::State& state)
{
    qir::syn::DriveStage drive;
    qir::syn::DcBlocker blocker;
    drive.prepare (static_cast<int> (sampleRate * 0.02));
    drive.setExactMaths (state.range (0) != 0);
    blocker.prepare (sampleRate);

    float table[blockSize] {};
    for (int i = 0; i < blockSize; ++i)
        table[i] = 0.5f * static_cast<float> (std::sin (i * 0.0575));
    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto started = std::clock();
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (c), table, blockSize);
        drive.setDrive (0.15f);
        const bool silent = drive.process (buffer.getArrayOfWritePointers(), 2, blockSize);
        blocker.process (buffer.getArrayOfWritePointers(), 2, blockSize, silent);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setCounters (state, 2, started); // per channel-sample
}

// F(x) = log(cosh x) over a block of points, by each maths: 0 the C library,
// t the t-th vector target this CPU runs (the best first), as labelled.
void driveAntiderivative (benchmark::State& state)
{
    const auto target = state.range (0) == 0 ? qir::syn::logcosh::library : nthTarget (qir::syn::logcosh::targets(), state.range (0) - 1);
    if (state.range (0) > 0 && target == 0)
    {
        state.SkipWithError ("this CPU runs fewer targets");
        return;
    }
    state.SetLabel (target == qir::syn::logcosh::library ? "library" : qir::syn::simd::name (target));
    double x[64], f[64];
    for (int i = 0; i < 64; ++i)
        x[i] = 0.3 + 2.0 * std::sin (i * 0.3);
    const auto started = std::clock();
    for (auto _ : state)
    {
        for (int block = 0; block < blockSize; block += 64)
        {
            qir::syn::logcosh::run (x, f, 64, target);
            benchmark::DoNotOptimize (f);
        }
    }
    setCounters (state, 1, started);
}

// One oscillator's samples, one shape at a time (saw, pulse, triangle, sine).
void oscillatorShape (benchmark::State& state)
{
    qir::syn::PolyBlepOsc osc;
    osc.setSampleRate (sampleRate);
    osc.setFrequency (440.0);
    const auto shape = state.range (0);
    float out[blockSize];
    const auto started = std::clock();
    for (auto _ : state)
    {
        for (auto& s : out)
            s = shape == 0 ? osc.nextSaw() : shape == 1 ? osc.nextPulse() : shape == 2 ? osc.nextTriangle() : osc.nextSine();
        benchmark::DoNotOptimize (out);
    }
    setCounters (state, 1, started);
}
} // namespace

// exact:1 is the reference path with a library call per sample for the orbit and the sub.
BENCHMARK (processBlockWithHeldNotes)->ArgNames ({ "voices", "exact" })->Args ({ 8, 0 })->Args ({ 8, 1 });
BENCHMARK (processBlockScaling)
    ->ArgNames ({ "voices", "block", "rate" })
    ->Args ({ 0, 512, 48000 })
    ->Args ({ 1, 512, 48000 })
    ->Args ({ 2, 512, 48000 })
    ->Args ({ 4, 512, 48000 })
    ->Args ({ 8, 512, 48000 })
    ->Args ({ 8, 16, 48000 })
    ->Args ({ 8, 32, 48000 })
    ->Args ({ 8, 64, 48000 })
    ->Args ({ 8, 4096, 48000 })
    ->Args ({ 8, 512, 44100 })
    ->Args ({ 8, 512, 96000 })
    ->Args ({ 8, 512, 192000 });
BENCHMARK (oneVoice)->ArgName ("exact")->Arg (0)->Arg (1);
BENCHMARK (voiceLanes)->ArgNames ({ "kernel", "voices" })->ArgsProduct ({ benchmark::CreateDenseRange (0, 11, 1), { 1, 2, 4, 8 } });
BENCHMARK (driveStage)->ArgName ("exact")->Arg (0)->Arg (1);
BENCHMARK (driveAntiderivative)->ArgName ("maths")->DenseRange (0, 6);
// shape 0 saw, 1 pulse, 2 triangle, 3 sine; runs:1 is the sine in runs of 64 by rotation.
BENCHMARK (oscillatorShape)->ArgName ("shape")->DenseRange (0, 3);

BENCHMARK_MAIN();
