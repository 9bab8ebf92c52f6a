#pragma once

// A child process for tests: its output (stdout and stderr together) and how it
// ended. Unlike juce::ChildProcess, a child killed by a signal (a crash, an
// abort) reads as 128 + the signal, never as a clean exit 0.

#include <juce_core/juce_core.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace testing_support
{
class Child
{
public:
    Child() = default;
    Child (const Child&) = delete;
    Child& operator= (const Child&) = delete;

    ~Child()
    {
        if (isRunning())
            kill();
        if (output >= 0)
            ::close (output);
    }

    bool start (const juce::StringArray& command)
    {
        int fds[2];
        if (command.isEmpty() || ::pipe (fds) != 0)
            return false;

        std::vector<std::string> words;
        for (const auto& word : command)
            words.push_back (word.toStdString());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back (word.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addclose (&actions, fds[0]);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose (&actions, fds[1]);
        const int failed = ::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);
        if (failed != 0)
        {
            ::close (fds[0]);
            pid = -1;
            return false;
        }
        output = fds[0];
        return true;
    }

    // Everything it writes until it closes its output, or until the time is up.
    juce::String readAllOutput (int timeoutMs = 120000)
    {
        std::string text;
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        while (output >= 0 && juce::Time::getMillisecondCounter() < deadline)
        {
            pollfd readable { output, POLLIN, 0 };
            if (::poll (&readable, 1, 50) <= 0)
                continue;
            char chunk[4096];
            const auto got = ::read (output, chunk, sizeof (chunk));
            if (got <= 0)
                break;
            text.append (chunk, static_cast<size_t> (got));
        }
        return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
    }

    bool isRunning()
    {
        if (pid <= 0 || ended)
            return false;
        int status = 0;
        rusage usage {};
        if (::wait4 (pid, &status, WNOHANG, &usage) != pid)
            return true;
        record (status, usage);
        return false;
    }

    // True when it ended within the time.
    bool waitForExit (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        while (isRunning())
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;
            juce::Thread::sleep (5);
        }
        return ended;
    }

    void kill()
    {
        if (! isRunning())
            return;
        ::kill (pid, SIGKILL);
        int status = 0;
        rusage usage {};
        if (::wait4 (pid, &status, 0, &usage) == pid)
            record (status, usage);
    }

    // SIGTERM, then SIGKILL if it has not ended within the time.
    void stop (int timeoutMs)
    {
        if (! isRunning())
            return;
        ::kill (pid, SIGTERM);
        if (! waitForExit (timeoutMs))
            kill();
    }

    pid_t processId() const { return pid; }

    // The exit status; 128 + the signal for a child a signal ended; -1 while unknown.
    int exitCode() const { return code; }

    // Its peak resident memory in kilobytes, once it has ended; -1 before.
    long peakMemoryKb() const { return peakKb; }

private:
    void record (int status, const rusage& usage)
    {
        ended = true;
        peakKb = usage.ru_maxrss;
        if (WIFEXITED (status))
            code = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            code = 128 + WTERMSIG (status);
    }

    pid_t pid = -1;
    int output = -1;
    bool ended = false;
    int code = -1;
    long peakKb = -1;
};

// Runs a command to its end: its output, and its exit code (-1 if it could not
// start or did not end in time, when it is killed).
struct ChildRun
{
    int exitCode = -1;
    juce::String output;
    long peakMemoryKb = -1;
};

inline ChildRun runChild (const juce::StringArray& command, int timeoutMs = 120000)
{
    ChildRun run;
    Child child;
    if (! child.start (command))
    {
        run.output = "cannot start " + command[0];
        return run;
    }
    run.output = child.readAllOutput (timeoutMs);
    if (! child.waitForExit (timeoutMs))
        child.kill();
    else
    {
        run.exitCode = child.exitCode();
        run.peakMemoryKb = child.peakMemoryKb();
    }
    return run;
}
} // namespace testing_support
