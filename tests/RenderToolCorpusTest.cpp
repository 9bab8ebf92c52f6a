// rorora-render over a corpus: resuming an interrupted batch, splitting one
// across machines, the per-file report, and memory that does not grow with length.

#include "AllocationCounter.h"
#include "HostedBundle.h"
#include "RenderToolRun.h"
#include "tools/render/Options.h"

#include <map>
#include <set>

#ifdef RORORA_RENDER_TOOL

namespace
{
using namespace render_tool_test;

const juce::String bundle = testing_support::builtBundle;
} // namespace

// Split into three shares, in any order, the files render exactly once and
// byte for byte as one batch renders them; each share reports its own.
TEST (RenderToolCorpus, ShardsRenderEveryFileOnceAsOneBatchDoes)
{
    Scratch scratch;
    juce::StringArray midi;
    for (int i = 0; i < 9; ++i)
        midi.add (writeNote (scratch.folder.getChildFile ("tune" + juce::String (i) + ".mid"), 48 + 3 * i).getFullPathName());
    const juce::StringArray settings { "-b", bundle, "--tail", "0.1", "-j", "2" };

    const auto whole = runTool (withArgs (withArgs (settings, { "-d", (scratch / "whole").getFullPathName() }), midi));
    ASSERT_EQ (whole.exitCode, 0) << whole.output;

    juce::StringArray reversed;
    for (int i = midi.size(); --i >= 0;)
        reversed.add (midi[i]);
    std::multiset<juce::String> rendered;
    for (int share = 1; share <= 3; ++share)
    {
        SCOPED_TRACE (share);
        const auto report = (scratch / "shards").getChildFile ("share-" + juce::String (share) + ".jsonl");
        const auto run = runTool (withArgs (withArgs (settings, { "-d", (scratch / "shards").getFullPathName(), "--shard",
                                                                  juce::String (share) + "/3", "--report", report.getFullPathName() }),
                                            share == 2 ? reversed : midi));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("share " + juce::String (share) + "/3: ")) << run.output;
        for (const auto& [name, status] : statuses (reportLines (report)))
        {
            EXPECT_EQ (status, "rendered") << name;
            rendered.insert (name);
        }
    }
    EXPECT_EQ (rendered.size(), 9u);
    EXPECT_EQ (std::set<juce::String> (rendered.begin(), rendered.end()).size(), 9u) << "a file rendered twice";

    const auto wholeFiles = filesIn (scratch / "whole");
    ASSERT_EQ (wholeFiles.size(), 18);
    auto shardFiles = filesIn (scratch / "shards");
    shardFiles.removeString ("share-1.jsonl");
    shardFiles.removeString ("share-2.jsonl");
    shardFiles.removeString ("share-3.jsonl");
    EXPECT_EQ (shardFiles, wholeFiles);
    for (const auto& name : wholeFiles)
        EXPECT_TRUE ((scratch / "whole").getChildFile (name).hasIdenticalContentTo ((scratch / "shards").getChildFile (name))) << name;
}

// Shares of one batch start side by side (GNU parallel, a Slurm array), and
// another may make the output folder between this one's look and its mkdir:
// the folder is there, and that is all that counts.
TEST (RenderToolCorpus, AFolderAnotherShareMakesFirstIsUsed)
{
    Scratch scratch;
    const auto midi = writeNote (scratch / "tune.mid", 60).getFullPathName();
    const auto folder = (scratch / "renders").getChildFile ("deep");
    ::setenv ("LD_PRELOAD", RORORA_MKDIR_RACE_SHIM, 1);
    ::setenv ("RORORA_MKDIR_RACE", folder.getFullPathName().toRawUTF8(), 1);
    const auto run = runTool ({ "-b", bundle, "--tail", "0.1", "--no-png", "-d", folder.getFullPathName(), midi });
    ::unsetenv ("LD_PRELOAD");
    ::unsetenv ("RORORA_MKDIR_RACE");
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "tune.wav" })) << run.output;
}

// A batch run again after an interruption renders only what is missing: a
// render killed half-way leaves nothing that looks finished, and a WAV file
// without its picture counts as missing.
TEST (RenderToolCorpus, SkipExistingResumesAnInterruptedBatch)
{
    Scratch scratch;
    const auto out = scratch / "out";
    out.createDirectory();
    juce::StringArray midi;
    for (const char* name : { "a", "b", "c", "d" })
        midi.add (writeNote (scratch.folder.getChildFile (juce::String (name) + ".mid"), 60).getFullPathName());
    const juce::StringArray settings { "-b", bundle, "--tail", "0.1", "-r", "8000", "-j", "1", "--no-progress" };

    // d's render is killed as soon as it has begun writing (an hour of a held
    // note takes seconds, so it is surely still running).
    const auto slow = writeNote (scratch / "slow.mid", 50, 3600.0);
    testing_support::Child interrupted;
    ASSERT_TRUE (interrupted.start (withArgs (
        { RORORA_RENDER_TOOL }, withArgs (settings, { slow.getFullPathName(), "-o", out.getChildFile ("d.wav").getFullPathName() }))));
    for (int waited = 0; waited < 60000 && out.findChildFiles (juce::File::findFiles, false, ".d_temp*.wav").isEmpty(); waited += 5)
        juce::Thread::sleep (5);
    ASSERT_TRUE (interrupted.isRunning()) << "the render finished before it could be interrupted";
    interrupted.kill();
    EXPECT_EQ (filesIn (out).size(), 1) << filesIn (out).joinIntoString (", ");
    EXPECT_FALSE (out.getChildFile ("d.wav").exists());

    // a is complete, b lost its picture, c was never started, d was interrupted.
    for (const char* name : { "a", "b" })
    {
        const auto run = runTool (withArgs (settings, { scratch.folder.getChildFile (juce::String (name) + ".mid").getFullPathName(), "-o",
                                                        out.getChildFile (juce::String (name) + ".wav").getFullPathName() }));
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }
    out.getChildFile ("b.png").deleteFile();
    const auto aTime = out.getChildFile ("a.wav").getLastModificationTime();

    const auto report = scratch / "report.jsonl";
    const auto resumed = runTool (
        withArgs (withArgs (settings, { "-d", out.getFullPathName(), "--skip-existing", "--report", report.getFullPathName() }), midi));
    ASSERT_EQ (resumed.exitCode, 0) << resumed.output;
    EXPECT_TRUE (resumed.output.contains ("a.wav: skipped, already rendered")) << resumed.output;
    EXPECT_TRUE (resumed.output.contains ("3 of 4 files rendered into")) << resumed.output;
    EXPECT_TRUE (resumed.output.contains (", 1 already there")) << resumed.output;
    EXPECT_EQ (out.getChildFile ("a.wav").getLastModificationTime(), aTime);
    const juce::StringArray complete { "a.png", "a.wav", "b.png", "b.wav", "c.png", "c.wav", "d.png", "d.wav" };
    EXPECT_EQ (filesIn (out), complete) << "the killed render's temporary file is cleared away too";
    const std::map<juce::String, juce::String> expected {
        { "a.mid", "skipped" }, { "b.mid", "rendered" }, { "c.mid", "rendered" }, { "d.mid", "rendered" }
    };
    EXPECT_EQ (statuses (reportLines (report)), expected);

    // All there: nothing to do, and the same for a single file.
    const auto again = runTool (withArgs (withArgs (settings, { "-d", out.getFullPathName(), "--skip-existing" }), midi));
    EXPECT_EQ (again.exitCode, 0) << again.output;
    EXPECT_TRUE (again.output.contains ("0 of 4 files rendered into")) << again.output;
    const auto single = runTool (withArgs (settings, { midi[0], "-o", out.getChildFile ("a.wav").getFullPathName(), "--skip-existing" }));
    EXPECT_EQ (single.exitCode, 0) << single.output;
    EXPECT_TRUE (single.output.contains ("a.wav: skipped, already rendered")) << single.output;
    EXPECT_EQ (out.getChildFile ("a.wav").getLastModificationTime(), aTime);
}

// One JSON object per file, whatever became of it, appended run after run.
TEST (RenderToolCorpus, ReportDescribesEachFile)
{
    Scratch scratch;
    const auto good = writeNote (scratch / "good.mid", 57, 0.4);
    (scratch / "broken.mid").replaceWithText ("this is not MIDI");
    const auto report = scratch / "report.jsonl";

    const auto batch = runTool ({ "-b", bundle, "--tail", "0.1", "-d", (scratch / "out").getFullPathName(), "--report",
                                  report.getFullPathName(), good.getFullPathName(), (scratch / "broken.mid").getFullPathName() });
    EXPECT_EQ (batch.exitCode, 1) << batch.output;
    EXPECT_FALSE (batch.output.contains ("{")) << "report lines stay out of the output\n" << batch.output;
    const auto single = runTool ({ "-b", bundle, "--tail", "0.1", good.getFullPathName(), "-o", (scratch / "alone.wav").getFullPathName(),
                                   "--no-png", "--bits", "32", "--report", report.getFullPathName() });
    ASSERT_EQ (single.exitCode, 0) << single.output;

    const auto lines = reportLines (report);
    ASSERT_EQ (lines.size(), 3u) << report.loadFileAsString();
    std::map<juce::String, juce::var> byOutput;
    for (const auto& line : lines)
        byOutput[juce::File (line["outputs"][0].toString()).getFileName()] = line;

    const auto audio = readWav (scratch / "alone.wav");
    float peak = 0.0f;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        peak = juce::jmax (peak, audio.getMagnitude (channel, 0, audio.getNumSamples()));
    const auto& alone = byOutput["alone.wav"];
    EXPECT_EQ (alone["input"].toString(), good.getFullPathName());
    EXPECT_EQ (alone["outputs"].size(), 1) << "no picture asked for";
    EXPECT_EQ (alone["status"].toString(), "rendered");
    EXPECT_EQ (alone["message"].toString(), "");
    EXPECT_NEAR (static_cast<double> (alone["seconds"]), 0.5, 1.0e-9);
    EXPECT_NEAR (static_cast<double> (alone["peak"]), static_cast<double> (peak), 1.0e-6);
    EXPECT_GT (static_cast<double> (alone["rms"]), 0.001);
    EXPECT_LT (static_cast<double> (alone["rms"]), static_cast<double> (peak));

    const auto& batched = byOutput["good.wav"];
    EXPECT_EQ (batched["status"].toString(), "rendered");
    EXPECT_EQ (batched["outputs"][1].toString(), (scratch / "out").getChildFile ("good.png").getFullPathName());
    EXPECT_NEAR (static_cast<double> (batched["seconds"]), 0.5, 1.0e-9);

    const auto& broken = byOutput["broken.wav"];
    EXPECT_EQ (broken["status"].toString(), "failed");
    EXPECT_TRUE (broken["message"].toString().contains ("is not a Standard MIDI File")) << broken["message"].toString();
    EXPECT_TRUE (broken["seconds"].isVoid());
    EXPECT_TRUE (broken["peak"].isVoid());
}

// With --report -, standard output is the report alone, a JSON object a
// line, so that it can be piped to jq; what the tool says besides (the
// counts, the summaries, the share, the progress bar) goes to stderr.
TEST (RenderToolCorpus, ReportOnStandardOutputIsTheReportAlone)
{
    Scratch scratch;
    const auto a = writeNote (scratch / "a.mid", 57), b = writeNote (scratch / "b.mid", 60);
    const auto broken = scratch / "broken.mid";
    broken.replaceWithText ("this is not MIDI");
    (scratch / "jobs.jsonl")
        .replaceWithText (R"({"midi": "a.mid", "output": "first"})"
                          "\n"
                          R"({"notes": [{"pitch": 64, "length": 0.2}], "output": "second"})"
                          "\n");
    const auto out = (scratch / "out").getFullPathName();
    // The share a.mid falls in, and how many of the two it holds.
    const auto share = render::shardOfName ("a", 2);
    const auto inShare = 1 + (render::shardOfName ("b", 2) == share ? 1 : 0);
    const auto shareText = juce::String (share) + "/2";

    struct Case
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
        int lines;             // of the report on stdout
        juce::String onStderr; // a line the tool would otherwise have printed on stdout
    };
    const Case cases[] {
        { "one file", { a.getFullPathName(), "-o", (scratch / "alone.wav").getFullPathName(), "--progress" }, 0, 1, "alone.wav: " },
        { "a batch with a broken file", { "-d", out, a.getFullPathName(), b.getFullPathName(), broken.getFullPathName() }, 1, 3, "[3/3] " },
        { "the batch again, what is there skipped",
          { "-d", out, "--skip-existing", a.getFullPathName(), b.getFullPathName() },
          0,
          2,
          "a.wav: skipped, already rendered" },
        { "a share",
          { "-d", (scratch / "share").getFullPathName(), "--shard", shareText, a.getFullPathName(), b.getFullPathName() },
          0,
          inShare,
          "share " + shareText + ": " + juce::String (inShare) + " of 2 files" },
        { "a job file",
          { "--job-file", (scratch / "jobs.jsonl").getFullPathName(), "-d", (scratch / "jobs").getFullPathName() },
          0,
          2,
          "2 of 2 jobs rendered into " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto stdoutFile = scratch / "stdout.txt", stderrFile = scratch / "stderr.txt";
        juce::StringArray command { "bash",
                                    "-c",
                                    "exec \"$0\" \"$@\" > \"$STDOUT_FILE\" 2> \"$STDERR_FILE\"",
                                    RORORA_RENDER_TOOL,
                                    "-b",
                                    bundle,
                                    "--tail",
                                    "0.1",
                                    "--report",
                                    "-" };
        command.addArray (c.args);
        command.insert (0, "STDERR_FILE=" + stderrFile.getFullPathName());
        command.insert (0, "STDOUT_FILE=" + stdoutFile.getFullPathName());
        command.insert (0, "env");
        const auto run = testing_support::runChild (command);
        const auto stdoutText = stdoutFile.loadFileAsString(), stderrText = stderrFile.loadFileAsString();
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output << stderrText;

        int lines = 0;
        for (const auto& line : juce::StringArray::fromLines (stdoutText))
            if (line.isNotEmpty())
            {
                ++lines;
                EXPECT_TRUE (juce::JSON::parse (line).isObject()) << "not a line of the report: " << line;
            }
        EXPECT_EQ (lines, c.lines) << stdoutText;
        EXPECT_TRUE (stderrText.contains (c.onStderr)) << stderrText;
    }
}

// Installed, the tool is found through PATH; a batch must still find itself
// to start the renders of its files.
TEST (RenderToolCorpus, BatchWorksWhenTheToolIsFoundThroughPath)
{
    Scratch scratch;
    const auto midi = writeNote (scratch / "tune.mid", 60);
    const auto folder = juce::File (RORORA_RENDER_TOOL).getParentDirectory().getFullPathName();
    const auto run = testing_support::runChild ({ "env", "PATH=" + folder + ":/usr/bin:/bin", "rorora-render", "-b", bundle, "--tail",
                                                  "0.1", "-d", (scratch / "out").getFullPathName(), midi.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE ((scratch / "out").getChildFile ("tune.wav").existsAsFile()) << run.output;
}

// Rendered audio goes to disk as it is made: twenty minutes take no more
// memory than ten seconds (held whole, they would take over 100 MB more).
TEST (RenderToolCorpus, MemoryDoesNotGrowWithTheLengthOfTheRender)
{
    // A sanitizer's allocator keeps freed memory aside, so there it grows regardless.
    if (! testing_support::canCountAllocations())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";
    Scratch scratch;
    // A short note, then nothing until a controller at the end.
    auto writeSpan = [&] (const char* name, double seconds) {
        return writeMidi (scratch / name, { { 0.0, juce::MidiMessage::noteOn (1, 57, static_cast<juce::uint8> (100)) },
                                            { 0.5, juce::MidiMessage::noteOff (1, 57) },
                                            { seconds, juce::MidiMessage::controllerEvent (1, 1, 0) } });
    };
    const auto shortFile = writeSpan ("short.mid", 10.0);
    const auto longFile = writeSpan ("long.mid", 1200.0);
    auto peakKb = [&] (const juce::File& midi) {
        const auto run = runTool ({ midi.getFullPathName(), "-b", bundle, "-r", "8000", "--bits", "16", "--tail", "0", "-o",
                                    (scratch / "out.wav").getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return run.peakMemoryKb;
    };
    const auto shortKb = peakKb (shortFile);
    const auto longKb = peakKb (longFile);
    ASSERT_GT (shortKb, 0);
    EXPECT_LT (longKb - shortKb, 16 * 1024) << "10 s: " << shortKb << " kB, 20 min: " << longKb << " kB";
    EXPECT_EQ (openWav (scratch / "out.wav")->lengthInSamples, 1200 * 8000);
}

#endif
