/*
 * Runs one share of the render jobs across a pool of child processes of the same executable, each
 * started with --worker. Each worker is sent one JSON job per line on its stdin and answers with
 * JSON lines on its stdout. renderBatch keeps a queue of job indices and hands the front one to an
 * idle worker, starting a new worker while under the limit. It then polls every answer pipe with a
 * 250 ms timeout, finishes jobs on "done" answers, and retires workers that close their pipe, send
 * "last" or stall. A failed job's hidden temporary files and any outputs it changed are removed,
 * judged by modification times recorded when the job was handed out.
 */
#include "tools/render/Batch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace render
{
namespace
{
const juce::String messagePrefix = "rorora-render: ";

// Text for an errno value, or for an error number that a call such as posix_spawn returns
// directly.
juce::String systemError (int code) { return juce::String (std::strerror (code)); }

juce::String numberText (double value)
{
    char text[64];
    // Seventeen significant digits let any double read back as the same value, so the worker gets
    // exactly the batch's number: 44100 prints as 44100, and 0.1 as 0.10000000000000001.
    std::snprintf (text, sizeof (text), "%.17g", value);
    return text;
}

// A missing file gives juce::Time(), so a file that appears later always compares as changed.
juce::Time modificationTime (const juce::File& file) { return file.existsAsFile() ? file.getLastModificationTime() : juce::Time(); }

// A temporary file juce::TemporaryFile makes beside the WAV file or its
// picture: "." + name + "_temp" + hexadecimal digits + extension.
bool isTemporaryFileOf (const juce::File& file, const juce::File& wav)
{
    // For song.wav the prefix is ".song_temp", so ".song_temp1a2b.wav" matches (the rest, "1a2b",
    // is hexadecimal), while ".song_tempx.wav" and ".song_temp.wav" do not.
    const auto prefix = "." + wav.getFileNameWithoutExtension() + "_temp";
    const auto name = file.getFileNameWithoutExtension();
    return name.startsWith (prefix) && name.length() > prefix.length()
           && name.substring (prefix.length()).containsOnly ("0123456789abcdefABCDEF")
           && (file.hasFileExtension ("wav") || file.hasFileExtension ("png"));
}

// What renders of these WAV files killed with their batch (or on their own)
// left behind, found in one look at each folder.
void removeTemporaryFiles (const std::vector<juce::File>& wavs)
{
    // Grouping the names by folder means each folder is listed once, however many of the batch's
    // WAV files it holds.
    std::map<juce::File, std::set<juce::String>> namesIn;
    for (const auto& wav : wavs)
        namesIn[wav.getParentDirectory()].insert (wav.getFileNameWithoutExtension());
    for (const auto& [folder, names] : namesIn)
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, ".*"))
        {
            const auto name = file.getFileNameWithoutExtension();
            // The owner is the text between the leading dot and the last "_temp", so
            // ".song_temp1f.wav" gives "song"; isTemporaryFileOf then checks the whole name
            // against that owner's WAV.
            const auto owner = name.substring (1, name.lastIndexOf ("_temp"));
            if (names.count (owner) > 0 && isTemporaryFileOf (file, folder.getChildFile (owner + ".wav")))
                file.deleteFile();
        }
}

// What a render killed with its batch (or on its own) left behind.
void removeTemporaryFiles (const juce::File& wav)
{
    for (const auto& file : wav.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*"))
        if (isTemporaryFileOf (file, wav))
            file.deleteFile();
}

// What a failed render may have left: its hidden temporary files (when it
// was killed) and any target it replaced before failing.
void removeLeftovers (juce::Time wavTimeBefore, juce::Time pngTimeBefore, const juce::File& wav)
{
    removeTemporaryFiles (wav);
    const auto png = wav.withFileExtension ("png");
    // A target whose time is the same as at handout was there before and is kept; one that this
    // job created or rewrote is deleted.
    if (wav.existsAsFile() && modificationTime (wav) != wavTimeBefore)
        wav.deleteFile();
    if (png.existsAsFile() && modificationTime (png) != pngTimeBefore)
        png.deleteFile();
}

// A process that renders the jobs it is sent, one at a time: its stdin takes
// a job per line, its stdout answers with lines of JSON.
struct Worker
{
    // -1 until the process is spawned and again after reap.
    pid_t pid = -1;
    // The batch's ends of the pipes: the write end of the worker's stdin and the read end of its
    // stdout, each -1 once closed.
    int jobsIn = -1, answers = -1;
    std::string unread; // an answer not yet whole
    // Index into the share's jobs while the worker holds one; empty when it is idle.
    std::optional<size_t> job;
    juce::uint32 lastSign = 0; // when it last showed progress, in ms
    // Modification times of the job's WAV and PNG at handout, used by removeLeftovers if the job
    // fails.
    juce::Time wavTimeBefore, pngTimeBefore;
};

void closeEnd (int& fd)
{
    // Setting -1 makes a second closeEnd on the same end, as in reap after the final close, do
    // nothing.
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

juce::String start (Worker& worker, const juce::StringArray& command)
{
    int in[2], out[2];
    if (::pipe (in) != 0)
        return juce::String ("cannot make a pipe: ") + systemError (errno);
    if (::pipe (out) != 0)
    {
        ::close (in[0]);
        ::close (in[1]);
        return juce::String ("cannot make a pipe: ") + systemError (errno);
    }
    // Each end must reach this worker only: a copy inherited by a sibling
    // would hold its pipe open past this worker's end.
    for (const int end : { in[0], in[1], out[0], out[1] })
        ::fcntl (end, F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // dup2 onto descriptors 0 and 1 clears close-on-exec on the copies, so the worker keeps its
    // stdin and stdout while the original pipe ends close at exec.
    posix_spawn_file_actions_adddup2 (&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
    // The batch ignores SIGPIPE (a worker may die while being sent a job); a worker starts
    // from the default and chooses for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaults;
    sigemptyset (&defaults);
    sigaddset (&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);

    // texts keeps the strings alive and unmoved while argv points into their buffers.
    std::vector<std::string> texts;
    for (const auto& argument : command)
        texts.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    // posix_spawn takes argv[0] as a path, with no PATH search, and returns an error number
    // instead of setting errno.
    const int failure = posix_spawn (&worker.pid, argv[0], &actions, &attributes, argv.data(), environ);
    // The batch closes the child's ends whether or not the spawn worked, so only the worker holds
    // out[1]; its exit then shows up as end of file in readAnswers.
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (in[0]);
    ::close (out[1]);
    if (failure != 0)
    {
        ::close (in[1]);
        ::close (out[0]);
        return "cannot start " + command[0] + ": " + systemError (failure);
    }
    worker.jobsIn = in[1];
    worker.answers = out[0];
    return {};
}

// One job per line, so the caller must pass JSON written on a single line.
bool send (Worker& worker, const juce::String& line) { return writeAll (worker.jobsIn, line + "\n"); }

// Why the worker's process ended, once it has; empty for a plain exit 0.
juce::String reap (Worker& worker)
{
    // Closing the worker's stdin first lets a worker that is waiting for a job see end of file and
    // exit, so the wait below can end.
    closeEnd (worker.jobsIn);
    closeEnd (worker.answers);
    int status = 0;
    // A signal interrupting waitpid only restarts the wait.
    while (::waitpid (worker.pid, &status, 0) < 0)
        if (errno != EINTR)
            return juce::String ("lost track of its process: ") + systemError (errno);
    worker.pid = -1;
    // A crash shows here, e.g. SIGSEGV gives "the render stopped on signal 11" followed by the
    // signal's name.
    if (WIFSIGNALED (status))
        return "the render stopped on signal " + juce::String (WTERMSIG (status)) + " (" + juce::String (strsignal (WTERMSIG (status)))
               + ")";
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return "its process ended with exit code " + juce::String (WIFEXITED (status) ? WEXITSTATUS (status) : -1);
    return {};
}

// Reads what is there: the whole answers it completes, and whether the
// worker has closed its end.
bool readAnswers (Worker& worker, std::vector<juce::var>& answers)
{
    char buffer[16384];
    for (;;)
    {
        // One read per call: poll reported data, so this read does not block, and anything left
        // over waits for the next poll.
        const auto count = ::read (worker.answers, buffer, sizeof (buffer));
        if (count < 0 && errno == EINTR)
            continue;
        // Zero means the worker closed its stdout, normally by exiting; an error is treated the
        // same way.
        if (count <= 0)
            return true;
        worker.unread.append (buffer, static_cast<size_t> (count));
        // A chunk "{...}\n{\"do" yields one answer and leaves "{\"do" in unread until the rest of
        // that line arrives.
        for (auto end = worker.unread.find ('\n'); end != std::string::npos; end = worker.unread.find ('\n'))
        {
            answers.push_back (juce::JSON::parse (juce::String::fromUTF8 (worker.unread.data(), static_cast<int> (end))));
            worker.unread.erase (0, end + 1);
        }
        // The pipe is still open.
        return false;
    }
}

} // namespace

juce::StringArray workerCommand (const juce::File& executable, const Options& options, const juce::File& bundle)
{
    // Sample rate and tail go through numberText so the worker parses the same doubles, and
    // --no-progress keeps the worker's stdout for answers only.
    juce::StringArray command { executable.getFullPathName(),
                                "--worker",
                                "-b",
                                bundle.getFullPathName(),
                                "-r",
                                numberText (options.sampleRate),
                                "--block-size",
                                juce::String (options.blockSize),
                                "--bits",
                                juce::String (options.bitDepth),
                                "--tail",
                                numberText (options.tailSeconds),
                                "--no-progress" };
    if (! options.picture)
        command.add ("--no-png");
    if (options.ignoreProgramChanges)
        command.add ("--ignore-program-changes");
    if (options.report != juce::File() || options.reportToStandardOutput)
        command.addArray ({ "--report", "-" }); // the batch passes its line on
    return command;
}

int renderBatch (const juce::File& executable, const Options& options, const std::vector<Job>& allJobs, const juce::File& bundle,
                 Report& report)
{
    // Pointers into allJobs, so allJobs must outlive the call; every index below counts within
    // this share only.
    std::vector<const Job*> jobs;
    for (const auto& job : allJobs)
        if (options.shards <= 1 || shardOfName (shareNameOf (job), options.shards) == options.shard)
            jobs.push_back (&job);
    const auto total = jobs.size();
    const auto what = options.jobFile != juce::File() ? juce::String ("jobs") : juce::String ("files");
    if (options.shards > 1)
        std::printf ("share %d/%d: %d of %d %s\n", options.shard, options.shards, static_cast<int> (total),
                     static_cast<int> (allJobs.size()), what.toRawUTF8());
    // E.g. --jobs 0 on an eight-CPU machine allows eight workers.
    const auto maxWorkers = static_cast<size_t> (options.jobs > 0 ? options.jobs : juce::jmax (1, juce::SystemStats::getNumCpus()));
    // E.g. 30 seconds gives 30000 ms; fractions of a millisecond are dropped.
    const auto stallMs = static_cast<juce::uint32> (options.stallSeconds * 1000.0);
    ::signal (SIGPIPE, SIG_IGN);

    {
        std::vector<juce::File> outputs;
        for (const auto* job : jobs)
            outputs.push_back (job->output);
        // This runs before any worker starts, clearing temporary files that earlier killed batches
        // left, with one listing per folder.
        removeTemporaryFiles (outputs);
    }

    size_t done = 0, skipped = 0;
    std::deque<size_t> waiting;
    // Indices wait in order; a job whose handout failed goes back to the front.
    for (size_t i = 0; i < total; ++i)
        waiting.push_back (i);
    juce::StringArray failed;
    // done counts finished, failed and skipped jobs alike, so the third of ten gives "[3/10] ".
    auto counter = [&] { return "[" + juce::String (done) + "/" + juce::String (total) + "] "; };

    // Builds report lines for jobs that give none of their own, namely failures and skips;
    // successful renders supply their own line.
    auto addToReport = [&] (size_t index, const juce::String& status, const juce::String& message) {
        if (! report.isEnabled())
            return;
        const auto& job = *jobs[index];
        ReportEntry entry;
        entry.input = job.midiFile;
        entry.notes = job.notes;
        entry.line = job.line;
        entry.label = job.label;
        entry.outputs = outputsOf (options, job.output);
        entry.status = status;
        entry.message = message;
        if (! report.append (toJsonLine (entry)))
            std::fprintf (stderr, "%s%s\n", messagePrefix.toRawUTF8(), report.error().toRawUTF8());
    };

    // Counts the job as done; on failure it removes the leftovers and reports the reason, and
    // otherwise it sorts the render's lines by kind.
    auto finish = [&] (const Worker& worker, size_t index, const juce::String& failure, const juce::StringArray& lines) {
        ++done;
        const auto& job = *jobs[index];
        if (failure.isNotEmpty())
        {
            removeLeftovers (worker.wavTimeBefore, worker.pngTimeBefore, job.output);
            failed.add (nameOf (job));
            std::fprintf (stderr, "%s%s%s failed: %s\n", messagePrefix.toRawUTF8(), counter().toRawUTF8(), nameOf (job).toRawUTF8(),
                          failure.toRawUTF8());
            std::fflush (stderr);
            addToReport (index, "failed", failure);
            return;
        }
        // Notes and warnings first, then the summary line with the count; the
        // render's own report line goes to the report.
        juce::StringArray summary;
        for (const auto& line : lines)
            if (line.startsWith (messagePrefix))
                std::fprintf (stderr, "%s\n", line.toRawUTF8());
            else if (line.startsWith ("{"))
            {
                if (report.isEnabled() && ! report.append (line))
                    std::fprintf (stderr, "%s%s\n", messagePrefix.toRawUTF8(), report.error().toRawUTF8());
            }
            else if (line.isNotEmpty())
                summary.add (line);
        std::fflush (stderr);
        std::printf ("%s%s\n", counter().toRawUTF8(), summary.joinIntoString ("; ").toRawUTF8());
        std::fflush (stdout);
    };

    // A render that failed says why in its last message.
    auto reasonIn = [] (const juce::StringArray& lines, int code) {
        // Searches from the end: lines ending with "rorora-render: cannot open x" give "cannot
        // open x", and with no such line, code 2 gives "exit code 2".
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith (messagePrefix))
                return lines[i].substring (messagePrefix.length());
        return "exit code " + juce::String (code);
    };

    std::vector<std::unique_ptr<Worker>> workers;
    // reap closes the pipes and waits for the process. A job the worker still held fails with why,
    // else with reap's reason, else with a generic one. Erasing shifts later workers down by one.
    auto retire = [&] (size_t w, const juce::String& why) {
        auto& worker = *workers[w];
        const auto reason = reap (worker);
        if (worker.job)
            finish (worker, *worker.job, why.isNotEmpty() ? why : reason.isNotEmpty() ? reason : "its worker ended", {});
        workers.erase (workers.begin() + static_cast<std::ptrdiff_t> (w));
    };

    while (done < total)
    {
        // Hand out jobs to idle workers, starting workers as they are needed.
        while (! waiting.empty())
        {
            const auto index = waiting.front();
            const auto& job = *jobs[index];
            // Checked at handout, so outputs that another share made during the batch also count
            // as already rendered.
            if (options.skipExisting && alreadyRendered (options, job.output))
            {
                waiting.pop_front();
                ++done;
                ++skipped;
                std::printf ("%s%s: skipped, already rendered\n", counter().toRawUTF8(), job.output.getFileName().toRawUTF8());
                std::fflush (stdout);
                addToReport (index, "skipped", "already rendered");
                continue;
            }
            Worker* idle = nullptr;
            for (auto& worker : workers)
                if (! worker->job && idle == nullptr)
                    idle = worker.get();
            // A new worker is started only when none is idle and the pool is under maxWorkers.
            if (idle == nullptr && workers.size() < maxWorkers)
            {
                auto worker = std::make_unique<Worker>();
                // A worker that cannot start fails this one job, and the loop moves on to the
                // next.
                if (const auto error = start (*worker, workerCommand (executable, options, bundle)); error.isNotEmpty())
                {
                    waiting.pop_front();
                    finish (*worker, index, error, {});
                    continue;
                }
                idle = worker.get();
                workers.push_back (std::move (worker));
            }
            // Every worker is busy at the limit, so the loop goes on to wait for answers.
            if (idle == nullptr)
                break;

            waiting.pop_front();
            // Times are recorded before sending, so a failure can tell which outputs this job
            // changed.
            idle->wavTimeBefore = modificationTime (job.output);
            idle->pngTimeBefore = modificationTime (job.output.withFileExtension ("png"));
            idle->job = index;
            // The stall clock starts at handout.
            idle->lastSign = juce::Time::getMillisecondCounter();
            if (! send (*idle, juce::JSON::toString (toVar (job), true)))
            {
                // It died before it took the job, which is not the job's fault: try it again elsewhere.
                idle->job.reset();
                // Back to the front, so the job keeps its place in line.
                waiting.push_front (index);
                for (size_t w = 0; w < workers.size(); ++w)
                    if (workers[w].get() == idle)
                        retire (w, {});
            }
        }
        // With no worker left, the loop returns so that the next handout starts one.
        if (workers.empty())
            continue;

        std::vector<pollfd> listening;
        for (const auto& worker : workers)
            listening.push_back ({ worker->answers, POLLIN, 0 });
        // The 250 ms timeout lets the stall check below run even when no worker writes.
        if (::poll (listening.data(), static_cast<nfds_t> (listening.size()), 250) < 0)
        {
            if (errno == EINTR)
                continue;
            std::fprintf (stderr, "%scannot wait for the renders: %s\n", messagePrefix.toRawUTF8(), std::strerror (errno));
            // Reports the whole share's count as the number failed.
            return static_cast<int> (total);
        }

        const auto now = juce::Time::getMillisecondCounter();
        // Walking backwards means an erase in retire shifts only workers already visited, so
        // listening[w] still matches workers[w].
        for (size_t w = listening.size(); w-- > 0;)
        {
            auto& worker = *workers[w];
            bool ended = false;
            if (listening[w].revents != 0)
            {
                std::vector<juce::var> answers;
                ended = readAnswers (worker, answers);
                for (const auto& answer : answers)
                {
                    // Answers from a worker that holds no job are ignored.
                    if (! worker.job)
                        continue;
                    // Any answer, progress or final, resets the stall clock.
                    worker.lastSign = now;
                    if (! answer.hasProperty ("done"))
                        continue;
                    juce::StringArray lines;
                    if (const auto* array = answer["lines"].getArray())
                        for (const auto& line : *array)
                            lines.add (line.toString());
                    // "done" holds the render's exit code, where 0 is success.
                    const int code = answer["done"];
                    const auto index = *worker.job;
                    worker.job.reset();
                    finish (worker, index, code == 0 ? juce::String() : reasonIn (lines, code), lines);
                    ended = ended || static_cast<bool> (answer["last"]); // it takes no more jobs
                }
            }
            // ended covers both a closed pipe and an answer marked "last"; in the latter case the
            // job is already finished, so retire only reaps.
            if (ended)
                retire (w, {});
            else if (worker.job && now - worker.lastSign > stallMs)
            {
                ::kill (worker.pid, SIGKILL);
                // SIGKILL cannot be caught, so the wait inside retire returns.
                retire (w, "no progress for " + juce::String (options.stallSeconds, 0) + " s, so its worker was stopped");
            }
        }
    }

    // With no more jobs, each worker ends of its own accord.
    for (auto& worker : workers)
        closeEnd (worker->jobsIn);
    // Closing stdin above lets each idle worker end, and reap waits for each one.
    for (auto& worker : workers)
        reap (*worker);

    // E.g. ten jobs with two skipped and none failed print "8 of 10 files rendered into out, 2
    // already there".
    const auto rendered = static_cast<int> (total - skipped) - failed.size();
    if (failed.isEmpty())
    {
        std::printf ("%d of %d %s rendered into %s", rendered, static_cast<int> (total), what.toRawUTF8(),
                     options.outputDir.getFullPathName().toRawUTF8());
        if (skipped > 0)
            std::printf (", %d already there", static_cast<int> (skipped));
        std::printf ("\n");
    }
    else
        std::fprintf (stderr, "%s%d of %d %s failed: %s\n", messagePrefix.toRawUTF8(), failed.size(), static_cast<int> (total),
                      what.toRawUTF8(), failed.joinIntoString (", ").toRawUTF8());
    // The count includes jobs whose worker could not be started.
    return failed.size();
}
bool writeAll (int descriptor, const juce::String& text)
{
    const auto bytes = text.toStdString();
    for (size_t written = 0; written < bytes.size();)
    {
        // write may take only part of the text, so each pass continues from the bytes already
        // written.
        const auto count = ::write (descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        // With SIGPIPE ignored, a closed reader gives -1 (EPIPE) here instead of ending the
        // process.
        if (count <= 0)
            return false;
        written += static_cast<size_t> (count);
    }
    return true;
}
} // namespace render
