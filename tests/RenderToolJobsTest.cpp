// rorora-render's workers and job files: outputs that do not depend on what a
// worker rendered before, a crashed or stalled render failing alone, job
// files refused line by line before anything renders, and drawn settings
// that come back, every parameter of them, in the report.

#include "AllocationCounter.h"
#include "HostedBundle.h"
#include "RenderToolRun.h"

#include <map>
#include <set>

#include <signal.h>

#ifdef RORORA_RENDER_TOOL

namespace
{
using namespace render_tool_test;

// The built plug-in bundle that every run in this file hands to -b.
const juce::String bundle = testing_support::builtBundle;

// Joins the lines with "\n" and ends the last one with a newline too, replacing whatever the file
// held; the file comes back so a caller can write it and use its path in one expression.
juce::File writeLines (const juce::File& file, const juce::StringArray& lines)
{
    file.replaceWithText (lines.joinIntoString ("\n") + "\n");
    return file;
}

// The processes whose parent is pid, from /proc.
std::vector<pid_t> childrenOf (pid_t pid)
{
    // Lists only direct children; a worker's own children would not appear here.
    std::vector<pid_t> children;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false, "*"))
    {
        // Entries under /proc whose names hold anything but digits are not processes, so they are
        // skipped.
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its ")".
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        // After the last ")" the fields run "state ppid ...", so fields[1] is the parent: "123 (a
        // b) S 45 ..." trims to "S 45 ...", giving 45. A process that vanished before its stat was
        // read gives too few fields and is skipped.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
        if (fields.size() > 1 && fields[1].getIntValue() == pid)
            children.push_back (entry.getFileName().getIntValue());
    }
    return children;
}

// A phrase with a program change and a bend, so a worker's previous job has
// every chance to leave a mark on the next.
juce::File writePhrase (const juce::File& file)
{
    // Three notes start together and stop together, then note 45 sounds under the program change
    // while the pitch wheel moves.
    std::vector<Event> events;
    for (int note : { 48, 55, 64 })
    {
        events.push_back ({ 0.0, juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)) });
        events.push_back ({ 0.5, juce::MidiMessage::noteOff (1, note) });
    }
    events.push_back ({ 0.6, juce::MidiMessage::programChange (1, 3) });
    events.push_back ({ 0.6, juce::MidiMessage::noteOn (1, 45, static_cast<juce::uint8> (110)) });
    // Eleven steps, 0.02 apart from 0.7 to 0.9, raise the wheel from 8192 (centre) by 600 each, to
    // 14192 at i = 10.
    for (int i = 0; i <= 10; ++i)
        events.push_back ({ 0.7 + i * 0.02, juce::MidiMessage::pitchWheel (1, 8192 + i * 600) });
    events.push_back ({ 1.0, juce::MidiMessage::noteOff (1, 45) });
    return writeMidi (file, events);
}
} // namespace

// A worker renders job after job, with different settings, inputs and
// notes; every output (WAV and picture) is byte for byte what rendering it
// alone gives, whatever came before it in the worker.
TEST (RenderToolWorkers, EachOutputIsWhatRenderingItAloneGives)
{
    // Scratch gives a temporary folder; "scratch / name" is a file inside it.
    Scratch scratch;
    writePhrase (scratch / "phrase.mid");
    // Every run here shares these options, so the only differences between runs are the jobs and
    // their order.
    const juce::StringArray common { "-b", bundle, "--tail", "0.4" };
    // Saves the plug-in's state after drive and x are set; the fourth job line loads it through
    // "state". The assertion stops the test before later runs could fail for lack of that file.
    const auto warm = runTool (
        withArgs (common, { (scratch / "phrase.mid").getFullPathName(), "-o", (scratch / "warm.wav").getFullPathName(), "--no-png",
                            "--param", "drive=40%", "--param", "x=0.2", "--save-state", (scratch / "warm.state").getFullPathName() }));
    ASSERT_EQ (warm.exitCode, 0) << warm.output;

    struct Line
    {
        const char* json;
        // Command-line words for the same render; names ending in .mid or .state are resolved
        // inside the scratch folder.
        juce::StringArray alone; // the same render as a command of its own; empty: a job file of this line alone
    };
    // Five jobs that differ in input (MIDI file or notes), preset, parameters and loaded state,
    // plus one with nothing set.
    const Line lines[] {
        { R"({"midi": "phrase.mid", "output": "saw", "preset": "Saw Corner", "params": {"release": 0.3, "cutoff": "2kHz"}})",
          { "phrase.mid", "--preset", "Saw Corner", "--param", "release=0.3", "--param", "cutoff=2kHz" } },
        { R"({"notes": [{"pitch": 45, "velocity": 110, "start": 0, "length": 0.6}, {"pitch": 52, "start": 0.3, "length": 0.5}],)"
          R"( "output": "sub", "preset": "Sub Swirl", "params": {"drive": 0.8}})",
          {} },
        { R"({"midi": "phrase.mid", "output": "plain"})", { "phrase.mid" } },
        { R"({"midi": "phrase.mid", "output": "warm", "state": "warm.state"})", { "phrase.mid", "--state", "warm.state" } },
        { R"({"notes": [{"pitch": 60, "length": 0.4}], "output": "note"})", {} },
    };
    // The same five jobs in opposite orders, so in one worker each job follows different jobs:
    // "note" is last going forward and first going backward.
    juce::StringArray forward, backward;
    for (const auto& line : lines)
    {
        forward.add (line.json);
        backward.insert (0, line.json);
    }
    writeLines (scratch / "forward.jsonl", forward);
    writeLines (scratch / "backward.jsonl", backward);

    // "-j 1" puts all five jobs through a single worker in turn, so anything a job left in it
    // would reach the next.
    for (const char* name : { "forward", "backward" })
    {
        const auto run =
            runTool (withArgs (common, { "--job-file", (scratch / (juce::String (name) + ".jsonl").toRawUTF8()).getFullPathName(), "-d",
                                         (scratch / name).getFullPathName(), "-j", "1" }));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("5 of 5 jobs rendered into")) << run.output;
    }

    const auto alone = scratch / "alone";
    alone.createDirectory();
    for (const auto& line : lines)
    {
        // The job's "output" name is how its WAV and PNG are found in each folder.
        const auto output = juce::JSON::parse (line.json)["output"].toString();
        SCOPED_TRACE (output);
        juce::StringArray args = common;
        // Jobs of inline notes have no command of their own, so each is rendered from a job file
        // holding only that line.
        if (line.alone.isEmpty())
        {
            const auto jobFile = writeLines (scratch.folder.getChildFile ("alone-" + output + ".jsonl"), { line.json });
            args.addArray ({ "--job-file", jobFile.getFullPathName(), "-d", alone.getFullPathName() });
        }
        else
        {
            for (const auto& word : line.alone)
                args.add (word.endsWith (".mid") || word.endsWith (".state") ? scratch.folder.getChildFile (word).getFullPathName() : word);
            // Only the WAV is named; the PNG is expected beside it with the same name, since no
            // run here passes --no-png.
            args.addArray ({ "-o", alone.getChildFile (output + ".wav").getFullPathName() });
        }
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // Both the sound and the picture must match the lone render exactly, in both orders.
        for (const char* extension : { ".wav", ".png" })
        {
            const auto reference = alone.getChildFile (output + extension);
            ASSERT_TRUE (reference.existsAsFile());
            EXPECT_TRUE ((scratch / "forward").getChildFile (output + extension).hasIdenticalContentTo (reference)) << extension;
            EXPECT_TRUE ((scratch / "backward").getChildFile (output + extension).hasIdenticalContentTo (reference)) << extension;
        }
    }
    // Different settings, different sounds: the comparison above can fail.
    EXPECT_FALSE ((scratch / "forward/plain.wav").hasIdenticalContentTo (scratch / "forward/warm.wav"));
    // A preset alone changes the sound too, so a worker stuck on one preset would show.
    EXPECT_FALSE ((scratch / "forward/plain.wav").hasIdenticalContentTo (scratch / "forward/saw.wav"));
}

// A render that crashes its worker, or hangs it, fails alone with its
// reason and leaves nothing; a new worker takes the files after it, and
// those render as they would alone.
TEST (RenderToolWorkers, CrashedOrStalledRenderFailsAloneAndItsWorkerIsReplaced)
{
    // Each case sends one signal to the worker and expects one reason in the output.
    struct Case
    {
        const char* what;
        int signal;
        const char* reason;
    };
    const Case cases[] {
        // An abort, as a failed assertion gives (a sanitizer would report a segmentation fault its own way).
        { "crash", SIGABRT, "slow.mid failed: the render stopped on signal 6 (Aborted)" },
        { "hang", SIGSTOP, "slow.mid failed: no progress for 5 s, so its worker was stopped" },
    };
    // A fresh scratch folder per case, so the hang case sees nothing of the crash case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch scratch;
        juce::StringArray midi;
        // slow.mid is second of four, so one file renders before it and two must be taken by the
        // worker that replaces it.
        midi.add (writeNote (scratch / "a.mid", 57).getFullPathName());
        // An hour of a held note takes seconds to render, so it is surely still rendering when signalled.
        midi.add (writeNote (scratch / "slow.mid", 50, 3600.0).getFullPathName());
        midi.add (writeNote (scratch / "b.mid", 62).getFullPathName());
        midi.add (writeNote (scratch / "c.mid", 65).getFullPathName());
        const auto out = scratch / "out";
        // A low sample rate and short tail keep the renders around slow.mid quick.
        const juce::StringArray settings { "-b", bundle, "--tail", "0.1", "-r", "8000" };

        // Started in the background rather than run to the end, so its worker can be signalled
        // while slow.mid renders.
        testing_support::Child batch;
        // "--stall-timeout 5" gives the five seconds the hang reason names, and "--" ends the
        // options before the MIDI files.
        ASSERT_TRUE (batch.start (
            withArgs ({ RORORA_RENDER_TOOL },
                      withArgs (withArgs (settings, { "-d", out.getFullPathName(), "-j", "1", "--stall-timeout", "5", "--" }), midi))));
        // Polls every 5 ms, up to 60 000 ms of sleep, for the hidden temporary WAV that shows
        // slow.mid is being rendered.
        for (int waited = 0; waited < 60000 && out.findChildFiles (juce::File::findFiles, false, ".slow_temp*.wav").isEmpty(); waited += 5)
            juce::Thread::sleep (5);
        // Read before the signal, so the process signalled is the worker rendering slow.mid.
        const auto workers = childrenOf (batch.processId());
        ASSERT_EQ (workers.size(), 1u) << "one worker with -j 1";
        ASSERT_FALSE (out.findChildFiles (juce::File::findFiles, false, ".slow_temp*.wav").isEmpty()) << "slow.mid never started";
        ::kill (workers.front(), c.signal);

        // All output is collected first; then the exit is awaited for up to 60 s.
        const auto output = batch.readAllOutput();
        ASSERT_TRUE (batch.waitForExit (60000));
        // A batch where a file failed ends with 1, unlike a refused command, which ends with 2
        // elsewhere in this file.
        EXPECT_EQ (batch.exitCode(), 1) << output;
        // "[4/4] " shows progress reached the last file after the worker was replaced.
        for (const char* text : { c.reason, "1 of 4 files failed: slow.mid", "[4/4] " })
            EXPECT_TRUE (output.contains (text)) << text << "\n" << output;
        // In name order; nothing named after slow.mid, and no hidden temporary file.
        const juce::StringArray rendered { "a.png", "a.wav", "b.png", "b.wav", "c.png", "c.wav" };
        EXPECT_EQ (filesIn (out), rendered) << "nothing of slow.mid's, half-written or hidden";
        // Once the batch has exited, no worker of its own is left running.
        EXPECT_TRUE (childrenOf (batch.processId()).empty());

        // midi[3] is c.mid, rendered alone with the same settings; its PNG lands beside c.wav in
        // the scratch folder.
        const auto alone = runTool (withArgs (settings, { midi[3], "-o", (scratch / "c.wav").getFullPathName() }));
        ASSERT_EQ (alone.exitCode, 0) << alone.output;
        EXPECT_TRUE (out.getChildFile ("c.wav").hasIdenticalContentTo (scratch / "c.wav"));
        EXPECT_TRUE (out.getChildFile ("c.png").hasIdenticalContentTo (scratch / "c.png"));
    }
}

// A worker that has rendered dozens of jobs holds no more memory than one
// that rendered three: nothing of a job stays behind in it.
TEST (RenderToolWorkers, MemoryStaysFlatAcrossJobs)
{
    // A sanitizer's allocator keeps freed memory aside, so there it grows regardless.
    if (! testing_support::canCountAllocations())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";
    Scratch scratch;
    // Renders count jobs in one worker and returns the peak memory the run reported, in kB.
    auto peakKb = [&] (int count) {
        juce::StringArray lines;
        for (int i = 0; i < count; ++i)
            lines.add (R"({"notes": [{"pitch": )" + juce::String (40 + i % 40) + R"(, "length": 0.2}], "output": "n)" + juce::String (i)
                       + R"(", "params": {"cutoff": )" + juce::String (200 + 150 * i) + "}}");
        const auto jobFile = writeLines (scratch.folder.getChildFile ("jobs" + juce::String (count) + ".jsonl"), lines);
        const auto run = runTool ({ "-b", bundle, "--job-file", jobFile.getFullPathName(), "-d",
                                    scratch.folder.getChildFile ("out" + juce::String (count)).getFullPathName(), "-j", "1", "--no-png",
                                    "-r", "8000", "--bits", "16", "--tail", "0" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return run.peakMemoryKb;
    };
    // Each count has its own job file and output folder, so the second run starts from nothing of
    // the first.
    const auto few = peakKb (3);
    const auto many = peakKb (60);
    // A zero peak would mean nothing was measured, and the comparison below would mean nothing.
    ASSERT_GT (few, 0);
    // 8 * 1024 kB = 8 MiB is all the memory 57 more jobs may add.
    EXPECT_LT (many - few, 8 * 1024) << "3 jobs: " << few << " kB, 60 jobs: " << many << " kB";
}

// A job file that is not right is refused with its line before anything
// renders, with nothing left behind.
TEST (RenderToolJobs, BadJobFileIsRefusedWithItsLineAndLeavesNothing)
{
    Scratch scratch;
    writeNote (scratch / "ok.mid", 60);
    (scratch / "garbage.state").replaceWithText ("not a state");
    const auto jobs = scratch / "jobs.jsonl";
    // Never created here; every refused run must leave it absent.
    const auto renders = (scratch / "renders").getFullPathName();
    // A minimal good line; "two jobs for one output" shows its output name is ok.wav, taken from
    // the MIDI file.
    const juce::String ok = R"({"midi": "ok.mid"})";

    struct Case
    {
        const char* what;
        juce::StringArray lines;
        const char* message;
    };
    const Case cases[] {
        { "not JSON", { R"({"notes": [)" }, "jobs.jsonl line 1: not one JSON object" },
        { "text after the object", { ok + " and more" }, "jobs.jsonl line 1: not one JSON object" },
        { "a list, not an object", { "[1, 2]" }, "jobs.jsonl line 1: not one JSON object" },
        { "unknown key after a good line and a blank one",
          { ok, "", R"({"midi": "ok.mid", "output": "b", "wobble": 1})" },
          "jobs.jsonl line 3: unknown key \"wobble\"" },
        { "missing MIDI file", { R"({"midi": "none.mid"})" }, "jobs.jsonl line 1: no MIDI file at " },
        { "no input", { R"({"output": "x"})" }, "give \"midi\" or \"notes\"" },
        { "both inputs", { R"({"midi": "ok.mid", "notes": [{"pitch": 60, "length": 1}], "output": "x"})" }, "give \"midi\" or \"notes\"" },
        { "pitch out of range", { R"({"notes": [{"pitch": 128, "length": 1}], "output": "x"})" }, "note 1: \"pitch\" must be a MIDI note" },
        { "note of no length",
          { R"({"notes": [{"pitch": 60, "length": 0}], "output": "x"})" },
          "\"length\" must be a number of seconds above 0" },
        { "note with a stray key", { R"({"notes": [{"pitch": 60, "length": 1, "pan": 3}], "output": "x"})" }, "unknown key \"pan\"" },
        { "notes without an output", { R"({"notes": [{"pitch": 60, "length": 1}]})" }, "a job of notes needs an \"output\" name" },
        { "output up out of the folder", { R"({"midi": "ok.mid", "output": "../escape"})" }, "must name a file in the output folder" },
        { "absolute output", { R"({"midi": "ok.mid", "output": "/tmp/escape.wav"})" }, "must name a file in the output folder" },
        { "output in a subfolder", { R"({"midi": "ok.mid", "output": "sub/x"})" }, "must name a file in the output folder" },
        { "hidden output", { R"({"midi": "ok.mid", "output": ".x"})" }, "must name a file in the output folder" },
        { "two jobs for one output",
          { ok, R"({"notes": [{"pitch": 60, "length": 1}], "output": "ok.wav"})" },
          "jobs.jsonl line 2: its output ok.wav is line 1's too" },
        { "value out of range",
          { ok, R"({"midi": "ok.mid", "output": "b", "params": {"cutoff": 30000}})" },
          "jobs.jsonl line 2: cutoff=30000 is out of range: cutoff goes from 20 Hz to 20000 Hz" },
        { "value in the wrong unit", { R"({"midi": "ok.mid", "params": {"attack": "3kHz"}})" }, "line 1: attack is set in s" },
        { "params not an object", { R"({"midi": "ok.mid", "params": ["cutoff", 3]})" }, "\"params\" must be an object" },
        { "unknown parameter", { R"({"midi": "ok.mid", "params": {"wobble": 1}})" }, "line 1: unknown parameter 'wobble'" },
        { "unknown preset", { R"({"midi": "ok.mid", "preset": "Moon Pad"})" }, "line 1: unknown preset 'Moon Pad'" },
        { "damaged state", { R"({"midi": "ok.mid", "state": "garbage.state"})" }, "line 1: " },
        { "no jobs at all", { "", "" }, "has no jobs" },
    };
    // What the scratch folder should always hold: the files made above plus jobs.jsonl, which each
    // case rewrites. sort (false) sorts case-sensitively; it does not reverse.
    const auto fixtures = [&] {
        auto names = scratch.names();
        names.addIfNotAlreadyThere ("jobs.jsonl");
        names.sort (false);
        return names;
    }();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeLines (jobs, c.lines);
        const auto run = runTool ({ "-b", bundle, "--job-file", jobs.getFullPathName(), "-d", renders });
        // 2 for a refused job file or command.
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.output.startsWith ("rorora-render: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // No renders folder and no partial output may appear, even for lines after a good one.
        EXPECT_EQ (scratch.names(), fixtures) << "left behind: " << scratch.names().joinIntoString (", ");
    }

    // What is wrong with the command line rather than a line.
    const struct
    {
        // A missing job file ends with 1, unlike the other command errors, which end with 2.
        const char* what;
        juce::StringArray args;
        int exitCode;
        const char* message;
    } commands[] {
        { "missing job file", { "--job-file", (scratch / "none.jsonl").getFullPathName(), "-d", renders }, 1, "no job file at" },
        { "job file and MIDI files",
          { "--job-file", jobs.getFullPathName(), "-d", renders, (scratch / "ok.mid").getFullPathName() },
          2,
          "give it or MIDI files, not both" },
        { "job file without a folder", { "--job-file", jobs.getFullPathName() }, 2, "--job-file renders into a folder" },
        { "varying without drawing", { "--vary", "cutoff" }, 2, "give --draw-jobs N" },
        { "drawing into a folder", { "--draw-jobs", "3", "-d", renders }, 2, "--draw-jobs writes job lines to standard output" },
        { "drawing a range out of range", { "--draw-jobs", "3", "--vary", "cutoff=10:300" }, 2, "cutoff=10 is out of range" },
        { "drawing pitch with a MIDI file",
          { "--draw-jobs", "3", "--vary", "pitch=40:50", (scratch / "ok.mid").getFullPathName() },
          2,
          "varies the note played without a MIDI file" },
    };
    // Leaves a good job file behind, so the cases below fail only on their command line and not on
    // the blank lines the last case wrote.
    writeLines (jobs, { ok });
    for (const auto& c : commands)
    {
        SCOPED_TRACE (c.what);
        // Only -b is shared; each case brings the rest.
        const auto run = runTool (withArgs ({ "-b", bundle }, c.args));
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (scratch.names(), fixtures) << "left behind: " << scratch.names().joinIntoString (", ");
    }
}

// A job file saved by an editor that begins it with UTF-8's byte-order mark
// (and, on Windows, ends lines with CR LF) reads as the same jobs.
TEST (RenderToolJobs, JobFileWithAByteOrderMarkIsRead)
{
    Scratch scratch;
    writeNote (scratch / "ok.mid", 60);
    // Only the first line has a label, so the report should tell the lines apart by it.
    const juce::StringArray lines { R"({"midi": "ok.mid", "label": "warm"})",
                                    R"({"notes": [{"pitch": 64, "length": 0.2}], "output": "second"})" };
    const struct
    {
        const char* what;
        const char* lineEnd;
    } cases[] { { "line feeds", "\n" }, { "CR LF", "\r\n" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The last line gets its line end too, as an editor would save it.
        const auto text = lines.joinIntoString (c.lineEnd) + c.lineEnd;
        // The three bytes of UTF-8's byte-order mark, put ahead of the text.
        juce::MemoryBlock bytes ("\xef\xbb\xbf", 3);
        bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        const auto jobs = scratch / "jobs.jsonl";
        // Written as raw bytes so the mark reaches the file unchanged.
        jobs.replaceWithData (bytes.getData(), bytes.getSize());
        const auto out = scratch / "out", report = scratch / "report.jsonl";
        // Clears the previous case's outputs and report, so each case is checked on its own files.
        out.deleteRecursively();
        report.deleteFile();
        const auto run = runTool ({ "-b", bundle, "--job-file", jobs.getFullPathName(), "-d", out.getFullPathName(), "--tail", "0.1",
                                    "--no-png", "--report", report.getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        // After a failed run the checks below would only repeat the failure.
        if (run.exitCode != 0)
            continue;
        // ok.mid's job takes its output name from the file; the second job is named by its
        // "output".
        EXPECT_EQ (filesIn (out), (juce::StringArray { "ok.wav", "second.wav" }));
        std::map<int, juce::String> labels;
        for (const auto& entry : reportLines (report))
            labels[static_cast<int> (entry["line"])] = entry["label"].toString();
        EXPECT_EQ (labels, (std::map<int, juce::String> { { 1, "warm" }, { 2, "" } }));
    }
}

// Settings drawn from a seed come back the same for the same seed; rendered,
// the report gives every parameter's plain value per output, the drawn ones
// among them, so outputs and report make a labelled data set. Job files
// shard and resume like lists of MIDI files.
TEST (RenderToolJobs, DrawnJobsRenderAndReportEveryParameter)
{
    Scratch scratch;
    // Index 3 holds the job count "6" and index 5 the seed "7"; the tests below change those by
    // index. Cutoff is drawn in 200 to 8000 Hz, pitch in 48 to 72, and release is fixed at 0.1.
    const juce::StringArray draw { "-b",     bundle,        "--draw-jobs", "6",          "--seed", "7", "--vary", "cutoff=200:8000",
                                   "--vary", "pitch=48:72", "--param",     "release=0.1" };
    // Every run must succeed; its job lines are compared (what a run says on
    // stderr, which the child's output here includes, is not a job).
    const auto drawn = [] (const juce::StringArray& args) {
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 0) << args.joinIntoString (" ") << "\n" << run.output;
        juce::StringArray jobs;
        for (const auto& line : juce::StringArray::fromLines (run.output))
            if (line.startsWith ("{"))
                jobs.add (line);
        return jobs;
    };
    const auto lines = drawn (draw);
    ASSERT_EQ (lines.size(), 6) << lines.joinIntoString ("\n");
    // The same seed and count must give the same lines.
    EXPECT_EQ (drawn (draw), lines);
    auto fewer = draw;
    // With the count lowered to 2, the two jobs must equal the first two of six.
    fewer.set (3, "2");
    const auto firstTwo = drawn (fewer);
    ASSERT_EQ (firstTwo.size(), 2) << firstTwo.joinIntoString ("\n");
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ (firstTwo[k], lines[k]) << "job " << k + 1 << " depends on the seed and its number alone";
    auto otherSeed = draw;
    // Seed 8 instead of 7 must draw something else.
    otherSeed.set (5, "8");
    EXPECT_NE (drawn (otherSeed), lines);

    std::set<double> cutoffs;
    for (const auto& line : lines)
    {
        const auto job = juce::JSON::parse (line);
        const auto cutoff = static_cast<double> (job["params"]["cutoff"]);
        EXPECT_GE (cutoff, 200.0);
        EXPECT_LE (cutoff, 8000.0);
        cutoffs.insert (cutoff);
        // Pitch is drawn into the first inline note of each job.
        const int pitch = job["notes"][0]["pitch"];
        EXPECT_GE (pitch, 48);
        EXPECT_LE (pitch, 72);
        // A fixed --param value comes through as written.
        EXPECT_EQ (job["params"]["release"].toString(), "0.1");
    }
    // Six distinct cutoffs: none of the draws repeated.
    EXPECT_EQ (cutoffs.size(), 6u);

    // Without --vary, every parameter is drawn over its whole range.
    const auto everything = drawn ({ "-b", bundle, "--draw-jobs", "1", "--seed", "3" });
    ASSERT_EQ (everything.size(), 1) << everything.joinIntoString ("\n");
    const auto drawnParams = juce::JSON::parse (everything[0])["params"];
    ASSERT_NE (drawnParams.getDynamicObject(), nullptr) << everything[0];
    // All eleven parameters of the plug-in appear once no --vary limits the draw.
    EXPECT_EQ (drawnParams.getDynamicObject()->getProperties().size(), 11) << everything[0];
    EXPECT_GE (static_cast<double> (drawnParams["volume"]), -60.0);
    EXPECT_LE (static_cast<double> (drawnParams["volume"]), 6.0);

    const auto jobFile = writeLines (scratch / "drawn.jsonl", lines);
    const auto report = scratch / "report.jsonl";
    // Shared by the full render, the shards and the rerun below; each adds its own folder and
    // report.
    const juce::StringArray render { "-b", bundle, "--job-file", jobFile.getFullPathName(), "--tail", "0.2", "--no-png" };
    const auto run = runTool (withArgs (render, { "-d", (scratch / "out").getFullPathName(), "--report", report.getFullPathName() }));
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto entries = reportLines (report);
    // One entry per job line.
    ASSERT_EQ (entries.size(), 6u);
    std::set<int> jobLines;
    for (const auto& entry : entries)
    {
        EXPECT_EQ (entry["status"].toString(), "rendered");
        const int line = entry["line"];
        jobLines.insert (line);
        const auto job = juce::JSON::parse (lines[line - 1]);
        // Each output file is named after its job's "output".
        EXPECT_EQ (juce::File (entry["outputs"][0].toString()).getFileNameWithoutExtension(), job["output"].toString());
        EXPECT_EQ (static_cast<int> (entry["notes"][0]["pitch"]), static_cast<int> (job["notes"][0]["pitch"]));
        const auto params = entry["params"];
        ASSERT_NE (params.getDynamicObject(), nullptr);
        // All eleven parameters are reported, the unset ones included.
        EXPECT_EQ (params.getDynamicObject()->getProperties().size(), 11);
        // The plug-in keeps values on its own grid, so the drawn value comes back within a step of it.
        EXPECT_NEAR (static_cast<double> (params["cutoff"]), static_cast<double> (job["params"]["cutoff"]), 0.01);
        EXPECT_NEAR (static_cast<double> (params["release"]), 0.1, 1.0e-6);
        EXPECT_NEAR (static_cast<double> (params["volume"]), -9.0, 1.0e-6) << "the default of what was not set";
        // Above zero means the render made sound.
        EXPECT_GT (static_cast<double> (entry["peak"]), 0.0);
    }
    // Every job line appears once.
    EXPECT_EQ (jobLines, (std::set<int> { 1, 2, 3, 4, 5, 6 }));

    // In two shares, every job once; run again, nothing left to do.
    std::set<juce::String> shared;
    // Both shares write into one folder and one report; the checks below need all six entries in
    // it, none of them twice.
    for (const char* share : { "1/2", "2/2" })
    {
        const auto part = runTool (withArgs (render, { "-d", (scratch / "shards").getFullPathName(), "--shard", share, "--report",
                                                       (scratch / "shards.jsonl").getFullPathName() }));
        ASSERT_EQ (part.exitCode, 0) << part.output;
    }
    for (const auto& entry : reportLines (scratch / "shards.jsonl"))
        EXPECT_TRUE (shared.insert (entry["outputs"][0].toString()).second) << "rendered twice: " << entry["outputs"][0].toString();
    EXPECT_EQ (shared.size(), 6u);
    // A shard's output must be byte for byte the output of the one full run.
    for (const auto& name : filesIn (scratch / "out"))
        EXPECT_TRUE ((scratch / "out").getChildFile (name).hasIdenticalContentTo ((scratch / "shards").getChildFile (name))) << name;
    // Every output is already in the folder, so nothing should render.
    const auto again = runTool (withArgs (render, { "-d", (scratch / "shards").getFullPathName(), "--skip-existing" }));
    EXPECT_EQ (again.exitCode, 0) << again.output;
    EXPECT_TRUE (again.output.contains ("0 of 6 jobs rendered into")) << again.output;
    EXPECT_TRUE (again.output.contains (", 6 already there")) << again.output;
}

#endif
