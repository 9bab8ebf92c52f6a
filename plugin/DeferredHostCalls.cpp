#include "plugin/DeferredHostCalls.h"

#include <cstring>
#include <memory>

// The interfaces' IDs by value: their FUID objects live in the VST3 wrapper alone.
using namespace Steinberg;

namespace
{
thread_local int hostCallDepth = 0;

// Answered only by this class: how an interposed handler knows itself.
constexpr TUID deferringIid = INLINE_UID (0x51495244, 0x48435131, 0x9f3a2c71, 0x0d5e8b64);
} // namespace

DeferredHostCalls::ScopedHostCall::ScopedHostCall() { ++hostCallDepth; }
DeferredHostCalls::ScopedHostCall::~ScopedHostCall() { --hostCallDepth; }
bool DeferredHostCalls::isInsideHostCall() { return hostCallDepth > 0; }

DeferredHostCalls::DeferredHostCalls (Vst::IComponentHandler& hostHandler) : host (hostHandler)
{
    host.addRef();
    if (host.queryInterface (Vst::IComponentHandler2_iid, reinterpret_cast<void**> (&host2)) != kResultOk)
        host2 = nullptr;
    if (host.queryInterface (Vst::IComponentHandler3_iid, reinterpret_cast<void**> (&host3)) != kResultOk)
        host3 = nullptr;
}

DeferredHostCalls::~DeferredHostCalls()
{
    cancelPendingUpdate();
    if (host3 != nullptr)
        host3->release();
    if (host2 != nullptr)
        host2->release();
    host.release();
}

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
    else if (host2 != nullptr && FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler2_iid))
        *obj = static_cast<Vst::IComponentHandler2*> (this);
    else if (host3 != nullptr && FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler3_iid))
        *obj = static_cast<Vst::IComponentHandler3*> (this);
    else
        return host.queryInterface (iid, obj); // the host's other services, as they are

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

tresult PLUGIN_API DeferredHostCalls::beginEdit (Vst::ParamID id) { return editOrDefer ({ Edit::begin, id, 0.0 }); }
tresult PLUGIN_API DeferredHostCalls::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    return editOrDefer ({ Edit::perform, id, value });
}
tresult PLUGIN_API DeferredHostCalls::endEdit (Vst::ParamID id) { return editOrDefer ({ Edit::end, id, 0.0 }); }
tresult PLUGIN_API DeferredHostCalls::startGroupEdit()
{
    return host2 != nullptr ? editOrDefer ({ Edit::startGroup, 0, 0.0 }) : kNotImplemented;
}
tresult PLUGIN_API DeferredHostCalls::finishGroupEdit()
{
    return host2 != nullptr ? editOrDefer ({ Edit::finishGroup, 0, 0.0 }) : kNotImplemented;
}

tresult PLUGIN_API DeferredHostCalls::requestOpenEditor (FIDString name)
{
    if (host2 == nullptr)
        return kNotImplemented;
    if (name == nullptr || std::strcmp (name, Vst::ViewType::kEditor) != 0)
        return kInvalidArgument;
    return editOrDefer ({ Edit::openEditor, 0, 0.0 });
}

tresult PLUGIN_API DeferredHostCalls::restartComponent (int32 flags)
{
    waitingRestartFlags.fetch_or (flags);
    triggerAsyncUpdate();
    return kResultOk;
}

tresult PLUGIN_API DeferredHostCalls::setDirty (TBool state)
{
    if (host2 == nullptr)
        return kNotImplemented;
    if (state)
    {
        waitingDirty = true;
        triggerAsyncUpdate();
        return kResultOk;
    }
    return host2->setDirty (state);
}

Vst::IContextMenu* PLUGIN_API DeferredHostCalls::createContextMenu (IPlugView* plugView, const Vst::ParamID* paramID)
{
    return host3 != nullptr ? host3->createContextMenu (plugView, paramID) : nullptr;
}

tresult DeferredHostCalls::editOrDefer (const Edit& edit)
{
    {
        const std::scoped_lock lock (waitingLock);
        if (isInsideHostCall() || ! waitingEdits.empty())
        {
            waitingEdits.push_back (edit);
            triggerAsyncUpdate();
            return kResultOk;
        }
    }
    deliver (edit);
    return kResultOk;
}

void DeferredHostCalls::deliver (const Edit& edit)
{
    switch (edit.kind)
    {
        case Edit::begin: host.beginEdit (edit.id); break;
        case Edit::perform: host.performEdit (edit.id, edit.value); break;
        case Edit::end: host.endEdit (edit.id); break;
        case Edit::startGroup: host2->startGroupEdit(); break;
        case Edit::finishGroup: host2->finishGroupEdit(); break;
        case Edit::openEditor: host2->requestOpenEditor (Vst::ViewType::kEditor); break;
    }
}

void DeferredHostCalls::handleAsyncUpdate()
{
    // The host may let this handler go from inside one of the calls below.
    addRef();
    const std::unique_ptr<DeferredHostCalls, void (*) (DeferredHostCalls*)> keep (this, [] (DeferredHostCalls* self) { self->release(); });

    // Still inside a host call (a host that runs its loop from inside one):
    // try again on the next turn of the loop.
    if (isInsideHostCall())
    {
        triggerAsyncUpdate();
        return;
    }

    // Edits that arrive while these go out wait behind them.
    for (;;)
    {
        Edit next {};
        {
            const std::scoped_lock lock (waitingLock);
            if (waitingEdits.empty())
                break;
            next = waitingEdits.front();
            waitingEdits.erase (waitingEdits.begin());
        }
        deliver (next);
    }

    if (const auto flags = waitingRestartFlags.exchange (0); flags != 0)
        host.restartComponent (flags);
    if (waitingDirty.exchange (false) && host2 != nullptr)
        host2->setDirty (true);
}
