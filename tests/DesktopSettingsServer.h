#pragma once

// A HiDPI desktop on a bare X server, for the tests: an XSETTINGS manager
// (xsettingsd) serving given settings, and the work area a window manager
// publishes. No JUCE here: the lilv host uses it too.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace testing_support
{
// xsettingsd serving these settings (its config file's lines) for as long as this lives.
class SettingsManager
{
public:
    explicit SettingsManager (const std::string& settings)
    {
        char path[] = "/tmp/rorora-xsettings-XXXXXX";
        const int fd = ::mkstemp (path);
        if (fd < 0)
            return;
        configPath = path;
        const bool written = ::write (fd, settings.data(), settings.size()) == static_cast<ssize_t> (settings.size());
        ::close (fd);
        if (! written)
            return;

        // Found before forking: between fork and exec only plain system calls are safe.
        std::string program = findProgram ("xsettingsd");
        if (program.empty())
            return;
        char* argv[] { program.data(), const_cast<char*> ("-c"), configPath.data(), nullptr };
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0)
        {
            // A test that crashes must not leave its desktop settings to the tests after it.
            ::prctl (PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit (1);
            const int devNull = ::open ("/dev/null", O_WRONLY);
            ::dup2 (devNull, STDOUT_FILENO);
            ::dup2 (devNull, STDERR_FILENO);
            ::execv (argv[0], argv);
            ::_exit (127);
        }

        for (int attempt = 0; attempt < 100 && pid > 0 && ! serving(); ++attempt)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
                pid = -1; // it gave up (another manager, no display)
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    ~SettingsManager()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
            // The next test must not meet these settings.
            for (int attempt = 0; attempt < 100 && serving(); ++attempt)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        if (! configPath.empty())
            ::unlink (configPath.c_str());
    }

    SettingsManager (const SettingsManager&) = delete;
    SettingsManager& operator= (const SettingsManager&) = delete;

    // Whether some manager holds the first screen's settings selection.
    static bool serving()
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;
        const bool owned = XGetSelectionOwner (display, XInternAtom (display, "_XSETTINGS_S0", False)) != None;
        XCloseDisplay (display);
        return owned;
    }

private:
    static std::string findProgram (const std::string& name)
    {
        const char* path = std::getenv ("PATH");
        std::string directories = path != nullptr ? path : "/usr/bin:/bin";
        for (size_t start = 0; start <= directories.size();)
        {
            const auto end = std::min (directories.find (':', start), directories.size());
            const auto candidate = directories.substr (start, end - start) + "/" + name;
            if (end > start && ::access (candidate.c_str(), X_OK) == 0)
                return candidate;
            start = end + 1;
        }
        return {};
    }

    std::string configPath;
    pid_t pid = -1;
};

// The work area a window manager publishes on the root window: with it JUCE
// reads the displays through RandR and, in a standalone app, applies a
// whole-number Gdk/WindowScalingFactor itself. Removed again for the tests after.
class WindowManagerWorkArea
{
public:
    explicit WindowManagerWorkArea (Display* d) : display (d)
    {
        const auto screen = DefaultScreen (display);
        const long area[4] { 0, 0, DisplayWidth (display, screen), DisplayHeight (display, screen) };
        XChangeProperty (display, DefaultRootWindow (display), atom(), XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (area), 4);
        XSync (display, False);
    }

    ~WindowManagerWorkArea()
    {
        XDeleteProperty (display, DefaultRootWindow (display), atom());
        XSync (display, False);
    }

    WindowManagerWorkArea (const WindowManagerWorkArea&) = delete;
    WindowManagerWorkArea& operator= (const WindowManagerWorkArea&) = delete;

private:
    Atom atom() const { return XInternAtom (display, "_NET_WORKAREA", False); }
    Display* display;
};
} // namespace testing_support
