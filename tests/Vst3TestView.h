#pragma once

// The editor side of the bare VST3 host: the plug-in's IPlugView embedded in an
// X window of the test's own, the frame and run loop a Linux DAW gives it, and a
// player's pointer and keys sent through the X server's test extension. What the
// editor then tells the host arrives at the instance's component handler.
#include "Vst3TestHost.h"
#include "XWindowShot.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

#include <chrono>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace testing_support::vst3
{
// The plug-in's UI runs on the thread that pumps this: it registers its X
// connection and message queue here, as it does with a DAW's run loop.
class RunLoop final : public Linux::IRunLoop
{
public:
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.handler == handler; }),
                        handlers.end());
        return kResultOk;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        timers.push_back ({ handler, milliseconds, now() + static_cast<double> (milliseconds) });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }),
                      timers.end());
        return kResultOk;
    }

    // Serves the plug-in's descriptors and timers for a while.
    void pump (int milliseconds)
    {
        const auto deadline = now() + milliseconds;
        while (now() < deadline)
        {
            // A callback may re-register everything: work on a copy.
            const auto serving = handlers;
            std::vector<pollfd> fds;
            for (const auto& h : serving)
                fds.push_back ({ h.fd, POLLIN, 0 });
            ::poll (fds.data(), fds.size(), 2);
            for (size_t i = 0; i < fds.size(); ++i)
                if ((fds[i].revents & POLLIN) != 0)
                    serving[i].handler->onFDIsSet (serving[i].fd);

            const auto dueTimers = timers;
            for (const auto& t : dueTimers)
                if (now() >= t.due)
                {
                    t.handler->onTimer();
                    for (auto& kept : timers)
                        if (kept.handler == t.handler)
                            kept.due = now() + static_cast<double> (kept.interval);
                }
        }
    }

private:
    static double now() { return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count(); }

    struct Handler
    {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        Linux::TimerInterval interval;
        double due;
    };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

// The window frame around the view: hands out the run loop and records the
// sizes the view asks for.
class PlugFrame final : public IPlugFrame
{
public:
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, Linux::IRunLoop::iid))
            return runLoop.queryInterface (wanted, obj);
        if (FUnknownPrivate::iidEqual (wanted, IPlugFrame::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (newSize == nullptr)
            return kInvalidArgument;
        requestedSize = *newSize;
        return view != nullptr ? view->onSize (newSize) : kResultOk;
    }

    RunLoop runLoop;
    ViewRect requestedSize {};
};

// One opened editor: the view made by the controller, embedded at the given
// content scale (told before it is attached, as hosts that know it do), with the
// pointer driven over it in the editor's own coordinates.
class EditorWindow
{
public:
    EditorWindow (Display* displayToUse, Vst::IEditController& controller, float scale = 1.0f)
        : display (displayToUse), contentScale (scale)
    {
        view = controller.createView (Vst::ViewType::kEditor);
        if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
            return;
        view->setFrame (&frame);

        if (scale != 1.0f)
        {
            IPlugViewContentScaleSupport* scaling = nullptr;
            if (view->queryInterface (IPlugViewContentScaleSupport::iid, reinterpret_cast<void**> (&scaling)) != kResultOk
                || scaling == nullptr)
                return;
            scaling->setContentScaleFactor (scale);
            scaling->release();
        }

        ViewRect size {};
        if (view->getSize (&size) != kResultOk)
            return;
        width = size.getWidth();
        height = size.getHeight();

        hostWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), origin, origin, static_cast<unsigned int> (width),
                                          static_cast<unsigned int> (height), 0, 0, 0);
        XMapWindow (display, hostWindow);
        XSync (display, False);

        if (view->attached (reinterpret_cast<void*> (hostWindow), kPlatformTypeX11EmbedWindowID) != kResultOk)
            return;

        // How soon the plug-in maps its window depends on the machine's load.
        for (int attempt = 0; attempt < 100 && pluginWindow == 0; ++attempt)
        {
            pump (50);
            pluginWindow = findDeepestWindowOfSize (display, hostWindow, width, height);
        }
        pump (300); // let it paint
    }

    ~EditorWindow()
    {
        if (view != nullptr)
        {
            if (hostWindow != 0)
                view->removed();
            view->setFrame (nullptr);
            view->release();
        }
        if (hostWindow != 0)
        {
            XDestroyWindow (display, hostWindow);
            XSync (display, False);
        }
    }

    EditorWindow (const EditorWindow&) = delete;
    EditorWindow& operator= (const EditorWindow&) = delete;

    bool isOpen() const { return pluginWindow != 0; }

    void pump (int milliseconds) { frame.runLoop.pump (milliseconds); }

    juce::Image shot() { return grabWindow (display, pluginWindow, width, height); }

    // The pointer to a point of the editor (in its own, unscaled coordinates).
    void moveTo (juce::Point<float> editorPoint)
    {
        XTestFakeMotionEvent (display, -1, origin + juce::roundToInt (editorPoint.x * contentScale),
                              origin + juce::roundToInt (editorPoint.y * contentScale), CurrentTime);
        settle();
    }

    void press (unsigned int button = Button1) { buttonEvent (button, True); }
    void release (unsigned int button = Button1) { buttonEvent (button, False); }
    void click (unsigned int button = Button1)
    {
        press (button);
        release (button);
    }
    void wheel (int notches)
    {
        for (int i = 0; i < std::abs (notches); ++i)
            click (notches > 0 ? Button4 : Button5);
    }

    void holdKey (KeySym key, bool down)
    {
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), down ? True : False, CurrentTime);
        settle();
    }

    // Types plain ASCII text on the X server's keyboard map, with Shift where a character needs it.
    void type (const std::string& text)
    {
        for (const char c : text)
        {
            const auto key = c == '\n' ? static_cast<KeySym> (XK_Return) : static_cast<KeySym> (static_cast<unsigned char> (c));
            const auto code = XKeysymToKeycode (display, key);
            const bool shifted = XkbKeycodeToKeysym (display, code, 0, 0) != key;
            if (shifted)
                holdKey (XK_Shift_L, true);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            settle();
            if (shifted)
                holdKey (XK_Shift_L, false);
        }
    }

    Display* display;
    float contentScale;
    PlugFrame frame;
    IPlugView* view = nullptr;
    int width = 0, height = 0;
    Window hostWindow = 0, pluginWindow = 0;

private:
    // Where the host window sits on the root window, so pointer positions are plain offsets.
    static constexpr int origin = 0;

    void buttonEvent (unsigned int button, Bool down)
    {
        XTestFakeButtonEvent (display, button, down, CurrentTime);
        settle();
    }

    // The event reaches the server, then the plug-in's connection, then its components.
    void settle()
    {
        XSync (display, False);
        pump (40);
    }
};
} // namespace testing_support::vst3

#pragma GCC diagnostic pop
