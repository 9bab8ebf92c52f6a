// A DAW that holds a lock of its own around every call it makes into the
// plug-in, and takes the same lock in its component handler, as Ardour does:
// a plug-in that calls back into the host from inside the host's own call
// freezes such a host for good. Here that call back fails the test by name
// instead. The bundle is driven through the bare VST3 interfaces, once with the
// editor open on the host's thread (JUCE's message thread is then the host's),
// once with no editor (JUCE runs its messages on a thread of its own), and once
// more with no editor while the host is inside another call when JUCE's thread
// comes to deliver: a call back from there, while the host's own call is in
// progress, is failed by name too (the host's call may be waiting for JUCE's
// thread, which then waits for the host's lock).
#include "Vst3TestView.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <ostream>
#include <mutex>
#include <thread>

// The SDK's interfaces have no virtual destructors by design: objects are
// released through their reference counts, never deleted through a base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

using namespace testing_support;
using namespace testing_support::vst3;

namespace
{
using namespace std::chrono_literals;

// The host's own lock and whoever holds it.
class HostLock
{
public:
    void enter()
    {
        mutex.lock();
        holder = std::this_thread::get_id();
    }
    void leave()
    {
        holder = std::thread::id();
        mutex.unlock();
    }
    bool heldByThisThread() const { return holder.load() == std::this_thread::get_id(); }
    std::mutex mutex;

private:
    std::atomic<std::thread::id> holder {};
};

// Every call back takes the host's lock, as the host's own handler does. On
// the thread that holds it, that is a deadlock: recorded by name instead.
// From another thread it waits (a real host blocks it just so), within reason;
// arriving while the host is known to be inside one of its calls, it is
// recorded too. It can also keep the next call from another thread waiting
// inside the handler, so that JUCE's thread is busy while the host calls.
class LockingComponentHandler final : public Vst::IComponentHandler, public Vst::IComponentHandler2
{
public:
    explicit LockingComponentHandler (HostLock& lockToTake) : lock (lockToTake) {}

    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, Vst::IComponentHandler2::iid))
        {
            *obj = static_cast<Vst::IComponentHandler2*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (wanted, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
        {
            *obj = static_cast<Vst::IComponentHandler*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return take ("beginEdit", id); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue) override { return take ("performEdit", id); }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return take ("endEdit", id); }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if ((flags & Vst::kParamValuesChanged) != 0)
            valuesChanged = true;
        return take ("restartComponent", flags);
    }
    tresult PLUGIN_API setDirty (TBool) override { return take ("setDirty", 0); }
    tresult PLUGIN_API requestOpenEditor (FIDString) override { return take ("requestOpenEditor", 0); }
    tresult PLUGIN_API startGroupEdit() override { return take ("startGroupEdit", 0); }
    tresult PLUGIN_API finishGroupEdit() override { return take ("finishGroupEdit", 0); }

    std::vector<std::string> takeDeadlocks()
    {
        const std::scoped_lock guard (recordLock);
        return std::exchange (deadlocks, {});
    }
    std::vector<std::string> takeEdits()
    {
        const std::scoped_lock guard (recordLock);
        return std::exchange (edits, {});
    }

    std::atomic<bool> valuesChanged { false };
    // Set by the host while it is inside a call of its own, away from the call's
    // start and end (its stream is slow): no call back may arrive then.
    std::atomic<bool> hostInsideItsCall { false };

    // The next call from another thread stays inside the handler until let go
    // (or 5 s pass).
    void holdNextCall()
    {
        const std::scoped_lock guard (holdLock);
        holdState = HoldState::armed;
    }
    // True once such a call is waiting, within 2 s.
    bool callHeld()
    {
        std::unique_lock guard (holdLock);
        return holdChanged.wait_for (guard, 2s, [this] { return holdState == HoldState::holding; });
    }
    void letGo()
    {
        {
            const std::scoped_lock guard (holdLock);
            holdState = HoldState::none;
        }
        holdChanged.notify_all();
    }

private:
    bool keptWaitingAsAsked()
    {
        std::unique_lock guard (holdLock);
        if (holdState != HoldState::armed || std::this_thread::get_id() == hostThread)
            return false;
        holdState = HoldState::holding;
        holdChanged.notify_all();
        holdChanged.wait_for (guard, 5s, [this] { return holdState != HoldState::holding; });
        return true;
    }

    tresult take (const std::string& name, long long argument)
    {
        const auto call = name + "(" + std::to_string (argument) + ")";
        if (lock.heldByThisThread())
        {
            record (deadlocks, call + " from inside the host's call");
            return kResultOk;
        }
        if (hostInsideItsCall)
            record (deadlocks, call + " from another thread while the host was inside its call");
        if (keptWaitingAsAsked())
            return kResultOk; // answered once let go, without the lock the host has taken meanwhile
        // Polled: ThreadSanitizer does not follow a timed wait on a mutex.
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (! lock.mutex.try_lock())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                record (deadlocks, call + " from another thread, still waiting for the host's lock after 2 s");
                return kResultOk;
            }
            std::this_thread::sleep_for (1ms);
        }
        lock.mutex.unlock();
        if (name != "restartComponent" && name != "setDirty")
            record (edits, call);
        return kResultOk;
    }

    void record (std::vector<std::string>& list, const std::string& call)
    {
        const std::scoped_lock guard (recordLock);
        list.push_back (call);
    }

    HostLock& lock;
    const std::thread::id hostThread = std::this_thread::get_id();
    enum class HoldState { none, armed, holding };
    std::mutex holdLock;
    std::condition_variable holdChanged;
    HoldState holdState = HoldState::none;
    std::mutex recordLock;
    std::vector<std::string> deadlocks, edits;
};

std::string joined (const std::vector<std::string>& calls)
{
    std::string text;
    for (const auto& call : calls)
        text += (text.empty() ? "" : ", ") + call;
    return text;
}

struct DisplayCloser
{
    void operator() (Display* d) const
    {
        if (d != nullptr)
            XCloseDisplay (d);
    }
};

constexpr int sawCorner = 1;

// One call a host makes, and what it must have told the host once that call
// has returned and the host's loop has run.
struct HostCallCase
{
    const char* name;
    // With a saved chunk of another program, made beforehand.
    std::function<void (Instance&, const std::vector<char>& otherChunk)> call;
    bool hostMustReadValues;
    bool choosesSawCorner = false;
};

void PrintTo (const HostCallCase& c, std::ostream* os) { *os << c.name; }

double programValue (Instance& instance, int index)
{
    Vst::ParameterInfo info {};
    for (int32 i = 0; i < instance.controller->getParameterCount(); ++i)
        if (instance.controller->getParameterInfo (i, info) == kResultOk && info.id == instance.programParameter)
            break;
    return info.stepCount > 0 ? static_cast<double> (index) / info.stepCount : 0.0;
}

const HostCallCase hostCalls[] {
    { "ProgramParameter",
      [] (Instance& instance, const auto&) {
          instance.controller->setParamNormalized (instance.programParameter, programValue (instance, sawCorner));
      },
      true, true },
    { "PlainParameter", [] (Instance& instance, const auto&) { instance.controller->setParamNormalized (instance.idOf ("Cutoff"), 0.25); },
      false },
    // A project's restore, as the SDK prescribes: the component, then the controller.
    { "ComponentSetState",
      [] (Instance& instance, const auto& chunk) {
          Stream stream (chunk);
          instance.component->setState (&stream);
      },
      false },
    { "ControllerSetComponentState",
      [] (Instance& instance, const auto& chunk) {
          Stream stream (chunk);
          instance.controller->setComponentState (&stream);
      },
      true },
    { "ControllerSetState",
      [] (Instance& instance, const auto&) {
          Stream saved;
          instance.controller->getState (&saved);
          Stream stream (saved.bytes);
          instance.controller->setState (&stream);
      },
      false },
};

// Where JUCE's messages run while the host calls.
enum class Setting {
    noEditor,         // on JUCE's own thread
    editorOpen,       // on the host's thread, from its run loop
    noEditorJuceBusy, // on JUCE's own thread, which the host keeps busy until it is inside another call
};

class HostReentrancy : public ::testing::TestWithParam<std::tuple<HostCallCase, Setting>>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (module.entered);
        ASSERT_TRUE (instance.ready);
        {
            RecordingComponentHandler unused;
            Instance other (module, &unused);
            ASSERT_TRUE (other.ready);
            other.controller->setParamNormalized (other.programParameter, programValue (other, 3));
            otherChunk = other.componentState();
        }
        if (withEditor())
        {
            ASSERT_NE (display, nullptr) << "no X display (run under xvfb-run)";
            window = std::make_unique<EditorWindow> (display.get(), *instance.controller);
            ASSERT_TRUE (window->isOpen());
        }
        settle();
        handler.takeDeadlocks();
        handler.takeEdits();
        handler.valuesChanged = false;
    }

    void TearDown() override
    {
        window.reset();
        settle();
    }

    bool withEditor() const { return std::get<1> (GetParam()) == Setting::editorOpen; }

    // The host's loop between its calls: with the editor open it serves the
    // plug-in's run-loop handlers; otherwise JUCE's own thread delivers.
    void settle()
    {
        if (window != nullptr)
            window->pump (300);
        else
            std::this_thread::sleep_for (300ms);
    }

    void asHost (const HostCallCase& hostCall)
    {
        lock.enter();
        hostCall.call (instance, otherChunk);
        lock.leave();
    }

    std::unique_ptr<Display, DisplayCloser> display { XOpenDisplay (nullptr) };
    Module module;
    HostLock lock;
    LockingComponentHandler handler { lock };
    Instance instance { module, &handler };
    std::unique_ptr<EditorWindow> window;
    std::vector<char> otherChunk;
};

TEST_P (HostReentrancy, NoCallBackFromInsideTheHostsCallAndTheHostStillHears)
{
    const auto& hostCall = std::get<0> (GetParam());
    if (std::get<1> (GetParam()) == Setting::noEditorJuceBusy)
    {
        // JUCE's thread is kept inside the host's handler, delivering the
        // request to read the values after another program, until the host is
        // inside a second call, reading a state into a slow stream; JUCE's
        // thread is let go at the start of that wait.
        handler.holdNextCall();
        instance.controller->setParamNormalized (instance.programParameter, programValue (instance, 2));
        ASSERT_TRUE (handler.callHeld()) << "JUCE's thread never told the host of the program";
        handler.valuesChanged = false;
        struct LetGoAtEnd
        {
            ~LetGoAtEnd() { handler.letGo(); }
            LockingComponentHandler& handler;
        } const letGoAtEnd { handler };

        asHost (hostCall);
        Stream slow;
        slow.beforeWrite = [this] {
            handler.hostInsideItsCall = true;
            handler.letGo();
            std::this_thread::sleep_for (300ms);
            handler.hostInsideItsCall = false;
        };
        lock.enter();
        instance.component->getState (&slow);
        lock.leave();
    }
    else
    {
        asHost (hostCall);
    }
    const auto deadlocksDuringCall = handler.takeDeadlocks();
    EXPECT_TRUE (deadlocksDuringCall.empty()) << hostCall.name << " was answered from inside: " << joined (deadlocksDuringCall);

    for (int turn = 0; turn < 10 && hostCall.hostMustReadValues && ! handler.valuesChanged; ++turn)
        settle();
    EXPECT_TRUE (handler.takeDeadlocks().empty());
    if (hostCall.hostMustReadValues)
    {
        EXPECT_TRUE (handler.valuesChanged) << "after " << hostCall.name << " the host was never asked to read the values again";
    }

    // What the host set itself never comes back as the user's edit (a DAW
    // records those as automation and marks its preset modified).
    EXPECT_EQ (joined (handler.takeEdits()), "") << "after " << hostCall.name;

    // The program the host chose is what the controller shows when the host reads it.
    if (hostCall.choosesSawCorner)
    {
        const std::map<juce::String, juce::String> titles {
            { "x", "X (Saw-Pulse)" }, { "y", "Y (Tri-Sub)" }, { "orbit", "Orbit" }, { "drive", "Drive" }
        };
        for (const auto& [id, value] : Presets::getFactoryPresets()[sawCorner].values)
        {
            const auto vstId = instance.idOf (titles.at (id));
            const auto plain = instance.controller->normalizedParamToPlain (vstId, instance.controller->getParamNormalized (vstId));
            EXPECT_NEAR (plain, value, 1.0e-4) << id;
        }
    }
}

std::string caseName (const ::testing::TestParamInfo<HostReentrancy::ParamType>& info)
{
    const auto setting = std::get<1> (info.param);
    return std::string (std::get<0> (info.param).name)
           + (setting == Setting::editorOpen ? "_EditorOpen"
              : setting == Setting::noEditor ? "_NoEditor"
                                             : "_NoEditorJuceThreadBusy");
}

INSTANTIATE_TEST_SUITE_P (Vst3Host, HostReentrancy,
                          ::testing::Combine (::testing::ValuesIn (hostCalls),
                                              ::testing::Values (Setting::noEditor, Setting::editorOpen, Setting::noEditorJuceBusy)),
                          caseName);
} // namespace

#pragma GCC diagnostic pop
