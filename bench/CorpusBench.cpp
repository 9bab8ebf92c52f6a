// The whole rorora-render command over a corpus of short clips, timed from
// outside as a user would see it: files per second, and what each file costs
// beyond its own rendering (starting processes, loading the bundle, making
// instances, writing the files).
//
//   rorora_corpus_bench [--files 1000] [--runs 3] [--jobs 1,2] [--tool PATH] [--bundle PATH]
//
// Each clip is a one-second note (its own pitch) with a one-second tail,
// rendered with --no-png into a fresh folder per run. The render itself is the
// time the tool reports spent in the plug-in ("x realtime" in each line).
// Overheads are given by the wall clock (times the number of workers) and by
// the CPU time of the tool and its workers: on a busy machine the first
// grows with the other work, the second much less.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{
juce::File writeClip (const juce::File& file, int note)
{
    // 120 bpm at 960 ticks per quarter: a second is 1920 ticks.
    juce::MidiMessageSequence track;
    auto on = juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100));
    on.setTimeStamp (0.0);
    auto off = juce::MidiMessage::noteOff (1, note);
    off.setTimeStamp (1920.0);
    track.addEvent (on);
    track.addEvent (off);
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    midi.writeTo (stream);
    return file;
}

struct Run
{
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;    // of the tool and its workers, user and system
    double pluginSeconds = 0.0; // summed over the files, as the tool reports it
    int rendered = 0;
};

Run renderCorpus (const juce::StringArray& command)
{
    Run run;
    juce::ChildProcess child;
    // What the machine's other work costs the wall clock, CPU time leaves out.
    auto childrenCpu = [] {
        rusage usage {};
        ::getrusage (RUSAGE_CHILDREN, &usage);
        return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
               + 1.0e-6 * static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    const auto cpuBefore = childrenCpu();
    const auto started = std::chrono::steady_clock::now();
    if (! child.start (command, juce::ChildProcess::wantStdOut))
        return run;
    const auto output = child.readAllProcessOutput().toStdString();
    child.waitForProcessToFinish (-1);
    run.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    run.cpuSeconds = childrenCpu() - cpuBefore;

    // "[3/1000] clip0003.wav: 2.00 s, 48000 Hz, 24-bit, 2 ch, peak ..., 812.3x realtime"
    static const std::regex line (R"(: ([0-9.]+) s, .*, ([0-9.]+)x realtime)");
    for (std::sregex_iterator match (output.begin(), output.end(), line), end; match != end; ++match)
    {
        run.pluginSeconds += std::stod ((*match)[1]) / std::stod ((*match)[2]);
        ++run.rendered;
    }
    return run;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}
} // namespace

int main (int argc, char* argv[])
{
    int files = 1000, runs = 3;
    juce::StringArray jobs { "1", "2" };
    juce::String tool = RORORA_RENDER_TOOL, bundle = RORORA_VST3_BUNDLE;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);
        if (option == "--files")
            files = juce::jlimit (1, 100000, value.getIntValue());
        else if (option == "--runs")
            runs = juce::jlimit (1, 100, value.getIntValue());
        else if (option == "--jobs")
            jobs = juce::StringArray::fromTokens (value, ",", "");
        else if (option == "--tool")
            tool = value;
        else if (option == "--bundle")
            bundle = value;
        else
        {
            std::fprintf (stderr, "usage: %s [--files N] [--runs N] [--jobs 1,2] [--tool PATH] [--bundle PATH]\n", argv[0]);
            return 2;
        }
    }

    const auto folder = juce::File::createTempFile ("rorora-corpus-bench");
    folder.getChildFile ("midi").createDirectory();
    juce::StringArray clips;
    for (int i = 0; i < files; ++i)
        clips.add (
            writeClip (folder.getChildFile ("midi").getChildFile ("clip" + juce::String (i).paddedLeft ('0', 5) + ".mid"), 36 + i % 60)
                .getFullPathName());

    std::printf ("%s\n%d one-second clips (1 s tail, --no-png), median of %d runs\n\n", tool.toRawUTF8(), files, runs);
    std::printf ("%-4s  %-22s  %-8s  %-14s  %-16s  %-12s  %-16s\n", "-j", "wall s (min-max)", "files/s", "render ms/file",
                 "wall overhead ms", "cpu ms/file", "cpu overhead ms");
    for (const auto& j : jobs)
    {
        std::vector<double> walls, plugin, cpu;
        int rendered = 0;
        for (int r = 0; r < runs; ++r)
        {
            const auto out = folder.getChildFile ("out");
            out.deleteRecursively();
            juce::StringArray command { tool, "-b",       bundle,   "-d", out.getFullPathName(), "-j",
                                        j,    "--no-png", "--tail", "1",  "--no-progress",       "--" };
            command.addArray (clips);
            const auto run = renderCorpus (command);
            walls.push_back (run.wallSeconds);
            plugin.push_back (run.pluginSeconds);
            cpu.push_back (run.cpuSeconds);
            rendered = run.rendered;
        }
        const auto wall = median (walls);
        const auto renderMs = 1000.0 * median (plugin) / juce::jmax (1, files);
        // Each of the j processes' time, spread over the files, less the rendering itself.
        const auto overheadMs = 1000.0 * wall * j.getIntValue() / juce::jmax (1, files) - renderMs;
        const auto cpuMs = 1000.0 * median (cpu) / juce::jmax (1, files);
        const auto range = juce::String (*std::min_element (walls.begin(), walls.end()), 2) + "-"
                           + juce::String (*std::max_element (walls.begin(), walls.end()), 2);
        std::printf ("%-4s  %-22s  %-8.1f  %-14.2f  %-16.2f  %-12.2f  %-16.2f%s\n", j.toRawUTF8(),
                     (juce::String (wall, 2) + " (" + range + ")").toRawUTF8(), files / wall, renderMs, overheadMs, cpuMs, cpuMs - renderMs,
                     rendered == files ? "" : "  (not every file rendered)");
        std::fflush (stdout);
    }
    folder.deleteRecursively();
    return 0;
}
