#include "tools/render/Batch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace render
{
namespace
{
const juce::String messagePrefix = "rorora-render: ";

juce::String systemError (int code) { return juce::String (std::strerror (code)); }

juce::String numberText (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.17g", value);
    return text;
}

// A render running in a child process; its stdout and stderr come through one pipe.
struct Child
{
    size_t file = 0;
    pid_t pid = -1;
    int pipe = -1;
    juce::MemoryOutputStream output;
    juce::Time wavTimeBefore, pngTimeBefore;
};

juce::String start (Child& child, const juce::StringArray& command)
{
    int ends[2];
    if (::pipe (ends) != 0)
        return juce::String ("cannot make a pipe: ") + systemError (errno);
    // The write end must reach this child only: a copy inherited by a sibling
    // would hold the pipe open past this child's end.
    for (const int end : ends)
        ::fcntl (end, F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, ends[1], STDERR_FILENO);

    std::vector<std::string> texts;
    for (const auto& argument : command)
        texts.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    const int failure = posix_spawn (&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (ends[1]);
    if (failure != 0)
    {
        ::close (ends[0]);
        return "cannot start " + command[0] + ": " + systemError (failure);
    }
    child.pipe = ends[0];
    return {};
}

// Reads what is there; true once the child has closed its end.
bool readSome (Child& child)
{
    char buffer[4096];
    for (;;)
    {
        const auto count = ::read (child.pipe, buffer, sizeof (buffer));
        if (count > 0)
        {
            child.output.write (buffer, static_cast<size_t> (count));
            return false;
        }
        if (count < 0 && errno == EINTR)
            continue;
        ::close (child.pipe);
        child.pipe = -1;
        return true;
    }
}

// An empty text when the child succeeded, else why it did not.
juce::String reap (const Child& child)
{
    int status = 0;
    while (::waitpid (child.pid, &status, 0) < 0)
        if (errno != EINTR)
            return juce::String ("lost track of its process: ") + systemError (errno);
    if (WIFSIGNALED (status))
        return "the render stopped on signal " + juce::String (WTERMSIG (status)) + " (" + juce::String (strsignal (WTERMSIG (status)))
               + ")";
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        // A render that fails says why in its last message.
        const auto lines = juce::StringArray::fromLines (child.output.toString());
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith (messagePrefix))
                return lines[i].substring (messagePrefix.length());
        return "exit code " + juce::String (WIFEXITED (status) ? WEXITSTATUS (status) : -1);
    }
    return {};
}

juce::Time modificationTime (const juce::File& file) { return file.existsAsFile() ? file.getLastModificationTime() : juce::Time(); }

// A temporary file juce::TemporaryFile makes beside the WAV file or its
// picture: "." + name + "_temp" + hexadecimal digits + extension.
bool isTemporaryFileOf (const juce::File& file, const juce::File& wav)
{
    const auto prefix = "." + wav.getFileNameWithoutExtension() + "_temp";
    const auto name = file.getFileNameWithoutExtension();
    return name.startsWith (prefix) && name.length() > prefix.length()
           && name.substring (prefix.length()).containsOnly ("0123456789abcdefABCDEF")
           && (file.hasFileExtension ("wav") || file.hasFileExtension ("png"));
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
void removeLeftovers (const Child& child, const juce::File& wav)
{
    removeTemporaryFiles (wav);
    const auto png = wav.withFileExtension ("png");
    if (wav.existsAsFile() && modificationTime (wav) != child.wavTimeBefore)
        wav.deleteFile();
    if (png.existsAsFile() && modificationTime (png) != child.pngTimeBefore)
        png.deleteFile();
}

} // namespace

juce::StringArray singleRenderCommand (const juce::File& executable, const Options& options, const juce::File& bundle,
                                       const juce::File& midiFile)
{
    juce::StringArray command { executable.getFullPathName() };
    if (midiFile != juce::File())
        command.add (midiFile.getFullPathName());
    command.addArray ({ "-o", outputFor (options, midiFile).getFullPathName(), "-b", bundle.getFullPathName(), "-r",
                        numberText (options.sampleRate), "--block-size", juce::String (options.blockSize), "--bits",
                        juce::String (options.bitDepth), "--tail", numberText (options.tailSeconds), "--no-progress" });
    if (options.stateIn != juce::File())
        command.addArray ({ "--state", options.stateIn.getFullPathName() });
    if (options.preset.isNotEmpty())
        command.addArray ({ "--preset", options.preset });
    for (const auto& [id, value] : options.parameters)
        command.addArray ({ "--param", id + "=" + value });
    if (! options.picture)
        command.add ("--no-png");
    if (options.ignoreProgramChanges)
        command.add ("--ignore-program-changes");
    if (options.report != juce::File() || options.reportToStandardOutput)
        command.addArray ({ "--report", "-" }); // the batch passes its line on
    return command;
}

int renderBatch (const juce::File& executable, const Options& options, const juce::File& bundle, Report& report)
{
    std::vector<juce::File> files;
    for (const auto& file : options.midiFiles)
        if (shardOf (options, file) == options.shard)
            files.push_back (file);
    if (options.midiFiles.empty() && shardOf (options, {}) == options.shard)
        files.emplace_back(); // the demo phrase
    const auto total = files.size();
    const auto jobs = static_cast<size_t> (options.jobs > 0 ? options.jobs : juce::jmax (1, juce::SystemStats::getNumCpus()));
    if (options.shards > 1)
        std::printf ("share %d/%d: %d of %d files\n", options.shard, options.shards, static_cast<int> (total),
                     static_cast<int> (options.midiFiles.size()));

    size_t nextFile = 0, done = 0, skipped = 0;
    juce::StringArray failed;
    auto nameOf = [&] (size_t file) { return files[file] != juce::File() ? files[file].getFileName() : juce::String ("demo phrase"); };
    auto counter = [&] { return "[" + juce::String (done) + "/" + juce::String (total) + "] "; };

    auto addToReport = [&] (size_t file, const juce::String& status, const juce::String& message) {
        if (! report.isEnabled())
            return;
        ReportEntry entry;
        entry.input = files[file];
        entry.outputs = outputsOf (options, outputFor (options, files[file]));
        entry.status = status;
        entry.message = message;
        if (! report.append (toJsonLine (entry)))
            std::fprintf (stderr, "%s%s\n", messagePrefix.toRawUTF8(), report.error().toRawUTF8());
    };

    auto finish = [&] (const Child& child, const juce::String& failure) {
        ++done;
        const auto wav = outputFor (options, files[child.file]);
        if (failure.isNotEmpty())
        {
            removeLeftovers (child, wav);
            failed.add (nameOf (child.file));
            std::fprintf (stderr, "%s%s%s failed: %s\n", messagePrefix.toRawUTF8(), counter().toRawUTF8(), nameOf (child.file).toRawUTF8(),
                          failure.toRawUTF8());
            addToReport (child.file, "failed", failure);
            return;
        }
        // Notes and warnings first, then the summary line with the count; the
        // render's own report line goes to the report.
        juce::StringArray summary;
        for (const auto& line : juce::StringArray::fromLines (child.output.toString()))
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

    std::vector<std::unique_ptr<Child>> running;
    while (done < total)
    {
        while (running.size() < jobs && nextFile < total)
        {
            auto child = std::make_unique<Child>();
            child->file = nextFile++;
            const auto wav = outputFor (options, files[child->file]);
            if (options.skipExisting && alreadyRendered (options, wav))
            {
                ++done;
                ++skipped;
                std::printf ("%s%s: skipped, already rendered\n", counter().toRawUTF8(), wav.getFileName().toRawUTF8());
                std::fflush (stdout);
                addToReport (child->file, "skipped", "already rendered");
                continue;
            }
            removeTemporaryFiles (wav);
            child->wavTimeBefore = modificationTime (wav);
            child->pngTimeBefore = modificationTime (wav.withFileExtension ("png"));
            const auto error = start (*child, singleRenderCommand (executable, options, bundle, files[child->file]));
            if (error.isNotEmpty())
                finish (*child, error);
            else
                running.push_back (std::move (child));
        }
        if (running.empty())
            continue;

        std::vector<pollfd> waiting;
        for (const auto& child : running)
            waiting.push_back ({ child->pipe, POLLIN, 0 });
        if (::poll (waiting.data(), static_cast<nfds_t> (waiting.size()), -1) < 0)
        {
            if (errno == EINTR)
                continue;
            std::fprintf (stderr, "%scannot wait for the renders: %s\n", messagePrefix.toRawUTF8(), std::strerror (errno));
            return static_cast<int> (total);
        }

        for (size_t i = waiting.size(); i-- > 0;)
            if (waiting[i].revents != 0 && readSome (*running[i]))
            {
                finish (*running[i], reap (*running[i]));
                running.erase (running.begin() + static_cast<std::ptrdiff_t> (i));
            }
    }

    const auto rendered = static_cast<int> (total - skipped) - failed.size();
    if (failed.isEmpty())
    {
        std::printf ("%d of %d files rendered into %s", rendered, static_cast<int> (total),
                     options.outputDir.getFullPathName().toRawUTF8());
        if (skipped > 0)
            std::printf (", %d already there", static_cast<int> (skipped));
        std::printf ("\n");
    }
    else
        std::fprintf (stderr, "%s%d of %d files failed: %s\n", messagePrefix.toRawUTF8(), failed.size(), static_cast<int> (total),
                      failed.joinIntoString (", ").toRawUTF8());
    return failed.size();
}
} // namespace render
