// The handler interposed in front of a VST3 host's, on its own: what waits
// while a host call is in progress on another thread, and what a host that
// lets the handler go with calls still waiting is told. The test's thread is
// JUCE's message thread here.
#include "MessageLoop.h"
#include "plugin/DeferredHostCalls.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace
{
using namespace Steinberg;

// A host's handler that writes down every call it gets, in order.
class HostHandler final : public Vst::IComponentHandler, public Vst::IComponentHandler2
{
public:
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, Vst::IComponentHandler2_iid))
            *obj = static_cast<Vst::IComponentHandler2*> (this);
        else if (FUnknownPrivate::iidEqual (wanted, Vst::IComponentHandler_iid) || FUnknownPrivate::iidEqual (wanted, FUnknown_iid))
            *obj = static_cast<Vst::IComponentHandler*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return note ("begin " + std::to_string (id)); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        return note ("perform " + std::to_string (id) + "=" + std::to_string (value).substr (0, 4));
    }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return note ("end " + std::to_string (id)); }
    tresult PLUGIN_API restartComponent (int32 flags) override { return note ("restart " + std::to_string (flags)); }
    tresult PLUGIN_API setDirty (TBool state) override { return note (state ? "dirty" : "clean"); }
    tresult PLUGIN_API requestOpenEditor (FIDString) override { return note ("open editor"); }
    tresult PLUGIN_API startGroupEdit() override { return note ("start group"); }
    tresult PLUGIN_API finishGroupEdit() override { return note ("finish group"); }

    std::string take()
    {
        const std::scoped_lock guard (lock);
        std::string text;
        for (const auto& call : calls)
            text += (text.empty() ? "" : ", ") + call;
        calls.clear();
        return text;
    }

    std::atomic<uint32> references { 1 };

private:
    tresult note (std::string call)
    {
        const std::scoped_lock guard (lock);
        calls.push_back (std::move (call));
        return kResultOk;
    }

    std::mutex lock;
    std::vector<std::string> calls;
};

// A host call in progress on a thread of its own until it is ended.
class HostCallElsewhere
{
public:
    HostCallElsewhere()
        : thread ([this] {
              const DeferredHostCalls::ScopedHostCall call;
              std::unique_lock guard (lock);
              state = State::inside;
              changed.notify_all();
              changed.wait (guard, [this] { return state == State::ending; });
          })
    {
        std::unique_lock guard (lock);
        changed.wait (guard, [this] { return state == State::inside; });
    }
    ~HostCallElsewhere() { end(); }

    void end()
    {
        {
            const std::scoped_lock guard (lock);
            state = State::ending;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }

private:
    enum class State { starting, inside, ending };
    std::mutex lock;
    std::condition_variable changed;
    State state = State::starting;
    std::thread thread;
};

TEST (DeferredHostCalls, WhileAHostCallIsInProgressOnAnotherThreadNothingReachesTheHostUntilItEnds)
{
    HostHandler host;
    auto* handler = new DeferredHostCalls (host);

    // Nothing in progress: an edit goes straight through; a restart follows from the loop.
    handler->beginEdit (1);
    EXPECT_EQ (host.take(), "begin 1");

    std::optional<HostCallElsewhere> elsewhere;
    elsewhere.emplace();
    handler->performEdit (1, 0.25);
    handler->endEdit (1);
    handler->restartComponent (Vst::kParamValuesChanged);
    handler->setDirty (true);
    testing_support::runMessageLoop (100);
    EXPECT_EQ (host.take(), "") << "while the host is inside a call on another thread";

    elsewhere.reset();
    testing_support::runMessageLoop (100);
    EXPECT_EQ (host.take(), "perform 1=0.25, end 1, restart 4, dirty") << "in order, once the call has ended";

    handler->release();
    EXPECT_EQ (host.take(), "");
    EXPECT_EQ (host.references.load(), 1u) << "every reference to the host's handler given back";
}

// The host lets the handler go (its controller drops it) while edits wait.
struct DropCase
{
    const char* name;
    // Made before the host's call starts (they reach the host at once).
    std::vector<std::pair<char, Vst::ParamID>> before;
    // Made while it is in progress (they wait).
    std::vector<std::pair<char, Vst::ParamID>> during;
    const char* hostSees;
};

void PrintTo (const DropCase& c, std::ostream* os) { *os << c.name; }

void make (DeferredHostCalls& handler, const std::vector<std::pair<char, Vst::ParamID>>& calls)
{
    for (const auto& [kind, id] : calls)
    {
        switch (kind)
        {
            case 'b': handler.beginEdit (id); break;
            case 'p': handler.performEdit (id, 0.5); break;
            case 'e': handler.endEdit (id); break;
            case 's': handler.startGroupEdit(); break;
            case 'f': handler.finishGroupEdit(); break;
            default: FAIL() << kind;
        }
    }
}

class DeferredHostCallsDropped : public ::testing::TestWithParam<DropCase>
{
};

TEST_P (DeferredHostCallsDropped, EveryGestureTheHostSawBeginEndsAndNothingElseGoesOut)
{
    const auto& dropCase = GetParam();
    HostHandler host;
    auto* handler = new DeferredHostCalls (host);
    make (*handler, dropCase.before);
    host.take();
    {
        const HostCallElsewhere elsewhere;
        make (*handler, dropCase.during);
        handler->restartComponent (Vst::kParamValuesChanged);
        handler->release();
        EXPECT_EQ (host.take(), dropCase.hostSees);
    }
    testing_support::runMessageLoop (50);
    EXPECT_EQ (host.take(), "") << "after the host let it go";
    EXPECT_EQ (host.references.load(), 1u);
}

const DropCase dropCases[] {
    { "NothingWaits", { { 'b', 1 }, { 'p', 1 }, { 'e', 1 } }, {}, "" },
    { "HeldKnob", { { 'b', 1 }, { 'p', 1 } }, {}, "end 1" },
    { "EndWaits", { { 'b', 1 } }, { { 'p', 1 }, { 'e', 1 } }, "perform 1=0.50, end 1" },
    { "GestureNeverSeen", {}, { { 'b', 2 }, { 'p', 2 }, { 'e', 2 } }, "" },
    { "SecondGestureNeverSeen", { { 'b', 1 } }, { { 'e', 1 }, { 'b', 1 }, { 'p', 1 } }, "end 1" },
    { "TwoKnobs", { { 'b', 1 }, { 'b', 2 } }, { { 'p', 2 }, { 'e', 2 } }, "perform 2=0.50, end 2, end 1" },
    { "Group", { { 's', 0 }, { 'b', 1 }, { 'b', 2 } }, { { 'e', 1 } }, "end 1, end 2, finish group" },
};

std::string dropCaseName (const ::testing::TestParamInfo<DropCase>& dropCase) { return dropCase.param.name; }

INSTANTIATE_TEST_SUITE_P (Cases, DeferredHostCallsDropped, ::testing::ValuesIn (dropCases), dropCaseName);

// A handler let go on another thread while JUCE's thread delivers what waited:
// the message loop never touches a handler that is gone (ThreadSanitizer and
// AddressSanitizer watch this one), and the host's handler is given back.
TEST (DeferredHostCalls, LetGoOnAnotherThreadWhileTheLoopDelivers)
{
    HostHandler host;
    for (int round = 0; round < 200; ++round)
    {
        auto* handler = new DeferredHostCalls (host);
        handler->restartComponent (Vst::kParamValuesChanged);
        handler->setDirty (true);
        std::thread dropper ([handler] { handler->release(); });
        testing_support::runMessageLoop (1);
        dropper.join();
    }
    testing_support::runMessageLoop (20);
    EXPECT_EQ (host.references.load(), 1u) << "every reference to the host's handler given back";
}
} // namespace

#pragma GCC diagnostic pop
