#include "plugin/DeferredHostCalls.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

// The interfaces' IDs by value: their FUID objects live in the VST3 wrapper alone.
using namespace Steinberg;

namespace
{
// Answered only by this class: how an interposed handler knows itself.
constexpr TUID deferringIid = INLINE_UID (0x51495244, 0x48435131, 0x9f3a2c71, 0x0d5e8b64);

std::atomic<int> hostCallsInProgress { 0 };

// Handlers that found a host call in progress; the last call to end wakes them.
// Most calls end with none held, and then take no lock.
struct HeldBack
{
    std::atomic<bool> any { false };
    std::mutex lock;
    std::vector<std::shared_ptr<DeferredHostCalls::Waiting>> handlers;
};
HeldBack& heldBack()
{
    static HeldBack held;
    return held;
}
void wakeHeldBack();
} // namespace

struct DeferredHostCalls::Waiting : std::enable_shared_from_this<Waiting>
{
    struct Call
    {
        // openEditor: only kEditor is ever asked for.
        enum Kind { begin, perform, end, startGroup, finishGroup, openEditor, restart, dirty } kind;
        Vst::ParamID id;
        Vst::ParamValue value; // restart: the flags; dirty: 1 or 0
    };

    // The host's handler, held for the length of one call made outside the lock.
    struct Held
    {
        Vst::IComponentHandler* host = nullptr;
        Vst::IComponentHandler2* host2 = nullptr;
    };

    explicit Waiting (Vst::IComponentHandler& hostHandler)
    {
        hostHandler.addRef();
        host = &hostHandler;
        if (host->queryInterface (Vst::IComponentHandler2_iid, reinterpret_cast<void**> (&host2)) != kResultOk)
            host2 = nullptr;
        if (host->queryInterface (Vst::IComponentHandler3_iid, reinterpret_cast<void**> (&host3)) != kResultOk)
            host3 = nullptr;
    }

    // Made at once when nothing waits and no host call is in progress, else queued.
    tresult callOrWait (const Call& call)
    {
        Held held;
        {
            const std::scoped_lock guard (lock);
            if (host == nullptr)
                return kResultFalse; // dropped
            if (isHostCallInProgress() || ! calls.empty())
                calls.push_back (call);
            else
                held = hold (call);
        }
        if (held.host == nullptr)
        {
            post();
            return kResultOk;
        }
        make (call, held);
        letGo (held);
        return kResultOk;
    }

    void restartLater (int32 flags)
    {
        {
            const std::scoped_lock guard (lock);
            if (host == nullptr)
                return;
            restartFlags |= flags;
        }
        post();
    }

    void dirtyLater (bool state)
    {
        {
            const std::scoped_lock guard (lock);
            if (host == nullptr)
                return;
            dirty = state;
        }
        post();
    }

    // From the message loop: everything that waits, in order, unless a host
    // call is in progress (then the end of the last one posts this again).
    void deliver()
    {
        for (;;)
        {
            Call next {};
            Held held;
            bool holdBack = false;
            {
                const std::scoped_lock guard (lock);
                if (host == nullptr)
                {
                    posted = false;
                    return;
                }
                if (isHostCallInProgress())
                {
                    posted = false;
                    holdBack = true;
                }
                else if (! calls.empty())
                {
                    next = calls.front();
                    calls.erase (calls.begin());
                }
                else if (restartFlags != 0)
                {
                    next = { Call::restart, 0, static_cast<Vst::ParamValue> (std::exchange (restartFlags, 0)) };
                }
                else if (dirty.has_value())
                {
                    next = { Call::dirty, 0, *std::exchange (dirty, std::nullopt) ? 1.0 : 0.0 };
                }
                else
                {
                    posted = false;
                    return;
                }
                if (! holdBack)
                    held = hold (next);
            }
            if (holdBack)
            {
                waitForHostCallsToEnd();
                return;
            }
            make (next, held);
            letGo (held);
        }
    }

    void post()
    {
        {
            const std::scoped_lock guard (lock);
            if (posted || host == nullptr)
                return;
            posted = true;
        }
        // The callback owns this: no message can outlive what it delivers.
        if (! juce::MessageManager::callAsync ([self = shared_from_this()] { self->deliver(); }))
        {
            const std::scoped_lock guard (lock);
            posted = false;
        }
    }

    // The host lets the handler go. Only the gestures it saw begin are
    // finished (with the values still waiting for them); nothing else goes out.
    void drop()
    {
        std::vector<Call> closing;
        Held held;
        Vst::IComponentHandler3* host3Released = nullptr;
        {
            const std::scoped_lock guard (lock);
            for (const auto& call : calls)
            {
                const auto found = std::find (open.begin(), open.end(), call.id);
                if ((call.kind == Call::perform || call.kind == Call::end) && found != open.end())
                {
                    closing.push_back (call);
                    if (call.kind == Call::end)
                        open.erase (found);
                }
            }
            for (const auto id : open)
                closing.push_back ({ Call::end, id, 0.0 });
            for (; openGroups > 0; --openGroups)
                closing.push_back ({ Call::finishGroup, 0, 0.0 });
            calls.clear();
            open.clear();
            restartFlags = 0;
            dirty.reset();
            held = { std::exchange (host, nullptr), std::exchange (host2, nullptr) };
            host3Released = std::exchange (host3, nullptr);
        }

        // JUCE's wrapper may drop the handler from its component's teardown
        // with JUCE's message-manager lock held; the host is never called
        // under it, so a gesture open then stays open.
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        const bool underJuceLock =
            messages != nullptr && ! messages->isThisTheMessageThread() && messages->currentThreadHasLockedMessageManager();
        if (! underJuceLock)
            for (const auto& call : closing)
                make (call, held);

        if (host3Released != nullptr)
            host3Released->release();
        letGo (held);
    }

    // The host's handler for one call outside the lock, and what the host
    // will have seen begin once it is made. Called with the lock held.
    Held hold (const Call& call)
    {
        if (call.kind == Call::begin)
            open.push_back (call.id);
        else if (const auto found = std::find (open.begin(), open.end(), call.id); call.kind == Call::end && found != open.end())
            open.erase (found);
        else if (call.kind == Call::startGroup)
            ++openGroups;
        else if (call.kind == Call::finishGroup && openGroups > 0)
            --openGroups;

        host->addRef();
        if (host2 != nullptr)
            host2->addRef();
        return { host, host2 };
    }

    static void letGo (const Held& held)
    {
        if (held.host2 != nullptr)
            held.host2->release();
        held.host->release();
    }

    // Outside the lock.
    static void make (const Call& call, const Held& held)
    {
        switch (call.kind)
        {
            case Call::begin: held.host->beginEdit (call.id); break;
            case Call::perform: held.host->performEdit (call.id, call.value); break;
            case Call::end: held.host->endEdit (call.id); break;
            case Call::restart: held.host->restartComponent (static_cast<int32> (call.value)); break;
            case Call::startGroup:
                if (held.host2 != nullptr)
                    held.host2->startGroupEdit();
                break;
            case Call::finishGroup:
                if (held.host2 != nullptr)
                    held.host2->finishGroupEdit();
                break;
            case Call::openEditor:
                if (held.host2 != nullptr)
                    held.host2->requestOpenEditor (Vst::ViewType::kEditor);
                break;
            case Call::dirty:
                if (held.host2 != nullptr)
                    held.host2->setDirty (call.value != 0.0);
                break;
        }
    }

    void waitForHostCallsToEnd()
    {
        {
            auto& held = heldBack();
            const std::scoped_lock guard (held.lock);
            held.handlers.push_back (shared_from_this());
            held.any = true;
        }
        // The last call may have ended before this was listed.
        if (! isHostCallInProgress())
            wakeHeldBack();
    }

    std::mutex lock;                        // never held while calling the host
    Vst::IComponentHandler* host = nullptr; // null once dropped
    Vst::IComponentHandler2* host2 = nullptr;
    Vst::IComponentHandler3* host3 = nullptr;
    std::vector<Call> calls;
    int32 restartFlags = 0;
    std::optional<bool> dirty;
    bool posted = false;
    std::vector<Vst::ParamID> open; // gestures the host saw begin and not end
    int openGroups = 0;
};

namespace
{
void wakeHeldBack()
{
    auto& held = heldBack();
    if (! held.any.exchange (false))
        return;
    std::vector<std::shared_ptr<DeferredHostCalls::Waiting>> waking;
    {
        const std::scoped_lock guard (held.lock);
        waking.swap (held.handlers);
    }
    for (auto& handler : waking)
        handler->post();
}
} // namespace

DeferredHostCalls::ScopedHostCall::ScopedHostCall() { ++hostCallsInProgress; }
DeferredHostCalls::ScopedHostCall::~ScopedHostCall()
{
    if (--hostCallsInProgress == 0)
        wakeHeldBack();
}
bool DeferredHostCalls::isHostCallInProgress() { return hostCallsInProgress.load() > 0; }

DeferredHostCalls::DeferredHostCalls (Vst::IComponentHandler& hostHandler) : waiting (std::make_shared<Waiting> (hostHandler))
{
    hasHost2 = waiting->host2 != nullptr;
    hasHost3 = waiting->host3 != nullptr;
}

DeferredHostCalls::~DeferredHostCalls() { waiting->drop(); }

bool DeferredHostCalls::isDeferring (FUnknown* handler)
{
    void* found = nullptr;
    return handler != nullptr && handler->queryInterface (deferringIid, &found) == kResultOk && found != nullptr;
}

tresult PLUGIN_API DeferredHostCalls::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, deferringIid))
    {
        *obj = this; // a marker, not a counted reference
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler_iid) || FUnknownPrivate::iidEqual (iid, FUnknown_iid))
        *obj = static_cast<Vst::IComponentHandler*> (this);
    else if (hasHost2 && FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler2_iid))
        *obj = static_cast<Vst::IComponentHandler2*> (this);
    else if (hasHost3 && FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler3_iid))
        *obj = static_cast<Vst::IComponentHandler3*> (this);
    else
    {
        // The host's other services, as they are.
        Vst::IComponentHandler* host = nullptr;
        {
            const std::scoped_lock guard (waiting->lock);
            if (waiting->host == nullptr)
            {
                *obj = nullptr;
                return kNoInterface;
            }
            host = waiting->host;
            host->addRef();
        }
        const auto result = host->queryInterface (iid, obj);
        host->release();
        return result;
    }

    addRef();
    return kResultOk;
}

uint32 PLUGIN_API DeferredHostCalls::addRef() { return ++references; }

uint32 PLUGIN_API DeferredHostCalls::release()
{
    const auto left = --references;
    if (left == 0)
        delete this;
    return left;
}

tresult PLUGIN_API DeferredHostCalls::beginEdit (Vst::ParamID id) { return waiting->callOrWait ({ Waiting::Call::begin, id, 0.0 }); }
tresult PLUGIN_API DeferredHostCalls::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    return waiting->callOrWait ({ Waiting::Call::perform, id, value });
}
tresult PLUGIN_API DeferredHostCalls::endEdit (Vst::ParamID id) { return waiting->callOrWait ({ Waiting::Call::end, id, 0.0 }); }
tresult PLUGIN_API DeferredHostCalls::startGroupEdit()
{
    return hasHost2 ? waiting->callOrWait ({ Waiting::Call::startGroup, 0, 0.0 }) : kNotImplemented;
}
tresult PLUGIN_API DeferredHostCalls::finishGroupEdit()
{
    return hasHost2 ? waiting->callOrWait ({ Waiting::Call::finishGroup, 0, 0.0 }) : kNotImplemented;
}

tresult PLUGIN_API DeferredHostCalls::requestOpenEditor (FIDString name)
{
    if (! hasHost2)
        return kNotImplemented;
    if (name == nullptr || std::strcmp (name, Vst::ViewType::kEditor) != 0)
        return kInvalidArgument;
    return waiting->callOrWait ({ Waiting::Call::openEditor, 0, 0.0 });
}

tresult PLUGIN_API DeferredHostCalls::restartComponent (int32 flags)
{
    waiting->restartLater (flags);
    return kResultOk;
}

tresult PLUGIN_API DeferredHostCalls::setDirty (TBool state)
{
    if (! hasHost2)
        return kNotImplemented;
    waiting->dirtyLater (state != 0);
    return kResultOk;
}

Vst::IContextMenu* PLUGIN_API DeferredHostCalls::createContextMenu (IPlugView* plugView, const Vst::ParamID* paramID)
{
    Vst::IComponentHandler3* host3 = nullptr;
    {
        const std::scoped_lock guard (waiting->lock);
        if (waiting->host3 == nullptr)
            return nullptr;
        host3 = waiting->host3;
        host3->addRef();
    }
    auto* menu = host3->createContextMenu (plugView, paramID);
    host3->release();
    return menu;
}
