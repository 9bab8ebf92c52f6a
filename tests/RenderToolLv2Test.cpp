// rorora-render through the LV2 build: the same command line, the same sound.
#include "ChildRun.h"
#include "HostedBundle.h"

#if defined(RORORA_RENDER_TOOL) && defined(RORORA_LV2_BUNDLE)
#include "HostedLv2.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using Run = testing_support::ChildRun;

// Runs the tool as a child process with the given arguments and returns its exit code and output.
Run render (const juce::StringArray& args)
{
    juce::StringArray command { RORORA_RENDER_TOOL };
    command.addArray (args);
    return testing_support::runChild (command);
}

// Reads every channel and sample of a WAV; when no reader can be made, an empty buffer comes back
// and the size checks fail instead.
juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// The temporary file's name becomes a folder, created on construction and deleted with its
// contents on destruction.
struct Scratch
{
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }
    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }
    juce::File folder = juce::File::createTempFile ("rorora-render-lv2");
};

// Notes and a chord at 120 bpm (960 ticks per quarter); no pitch bend, which
// VST3 carries differently (see HostedLv2.RendersWhatTheVst3AndThePlugInItselfRender).
juce::File writeNotes (const juce::File& file)
{
    juce::MidiMessageSequence track;
    // With no tempo event, 120 bpm at 960 ticks per quarter is 1920 ticks per second; rounding
    // puts 0.8013 s at tick 1538, about 0.80104 s.
    auto add = [&track] (double seconds, juce::MidiMessage message) {
        message.setTimeStamp (std::round (seconds * 1920.0));
        track.addEvent (message);
    };
    for (int note : { 48, 55, 64 })
    {
        add (0.0, juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)));
        add (0.7, juce::MidiMessage::noteOff (1, note));
    }
    add (0.8013, juce::MidiMessage::noteOn (1, 45, static_cast<juce::uint8> (110)));
    add (1.3, juce::MidiMessage::noteOff (1, 45));
    // Links each note-on to its note-off before the track is written.
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    juce::FileOutputStream stream (file);
    // EXPECT rather than ASSERT, since this function returns a file.
    EXPECT_TRUE (stream.openedOk());
    EXPECT_TRUE (midi.writeTo (stream));
    return file;
}

const juce::String lv2Bundle = testing_support::builtLv2Bundle.getFullPathName();
} // namespace

// Its own states: Lv2/Render.SavedStateRendersLikeTheSettingsItWasSavedFrom.
TEST (RenderToolLv2, RendersWhatTheVst3RendersAndRefusesItsState)
{
    Scratch scratch;
    const auto midi = writeNotes (scratch / "notes.mid").getFullPathName();
    // The same preset, parameters and format for both builds; 32 bits keeps sample differences
    // from being rounded away.
    const juce::StringArray settings { "--preset",     "Sub Swirl", "--param", "cutoff=1200", "--param",
                                       "release=0.25", "--bits",    "32",      "--no-png" };

    // Renders the notes through the given bundle and returns the WAV it wrote.
    auto through = [&] (const juce::String& bundle, const char* name, juce::StringArray extra) {
        juce::StringArray args { midi, "-b", bundle, "-o", (scratch / name).getFullPathName() };
        args.addArray (extra);
        const auto run = render (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return readWav (scratch / name);
    };

    const auto lv2 = through (lv2Bundle, "lv2.wav", settings);
    const auto vst3 = through (testing_support::builtBundle, "vst3.wav", settings);

    ASSERT_EQ (lv2.getNumChannels(), 2);
    // The two builds must render the same length before samples are compared.
    ASSERT_EQ (lv2.getNumSamples(), vst3.getNumSamples());
    // Silence from both would otherwise pass the comparison below.
    EXPECT_GT (vst3.getMagnitude (0, 0, vst3.getNumSamples()), 0.05f);
    float difference = 0.0f;
    // The largest absolute difference between the builds, sample by sample, over both channels.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < lv2.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (lv2.getSample (ch, i) - vst3.getSample (ch, i)));
    std::printf ("rorora-render LV2 vs VST3 over %d samples: largest difference %.3g\n", lv2.getNumSamples(),
                 static_cast<double> (difference));
    EXPECT_LE (difference, 1e-6f);

    // A VST3 state is not an LV2 one.
    const auto vst3State = render ({ midi, "-b", testing_support::builtBundle, "-o", (scratch / "x.wav").getFullPathName(), "--no-png",
                                     "--save-state", (scratch / "vst3.state").getFullPathName() });
    ASSERT_EQ (vst3State.exitCode, 0) << vst3State.output;
    // Loading the VST3 build's saved state into the LV2 build must fail with exit 1 and write no
    // WAV.
    const auto refused = render ({ midi, "-b", lv2Bundle, "-o", (scratch / "refused.wav").getFullPathName(), "--no-png", "--state",
                                   (scratch / "vst3.state").getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_TRUE (refused.output.contains ("is not a state saved by rorora-render --save-state")) << refused.output;
    EXPECT_FALSE ((scratch / "refused.wav").exists());
}

#endif
