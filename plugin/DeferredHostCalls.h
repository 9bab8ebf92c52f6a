#pragma once

#include <juce_events/juce_events.h>

#include <pluginterfaces/vst/ivstcontextmenu.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstplugview.h>

#include <atomic>
#include <mutex>
#include <vector>

// The host's component handler as JUCE's VST3 wrapper sees it once it is
// interposed. A DAW may hold a lock of its own while it calls the plug-in
// (Ardour holds one while it loads a program), and the same thread calling
// back into the host from inside that call waits on it for good. So nothing
// goes back to the host from inside the host's own call:
//  - a restart request or a dirty mark always follows later, from the message
//    loop, merged with any others that came meanwhile (they only ask the host
//    to read again, which it may do at any later time);
//  - an edit (begin, perform, end, group edits) made while the host is inside
//    one of its calls, or while earlier edits still wait, waits too, so that
//    edits reach the host in the order they were made;
//  - anything else (a context menu, which the editor needs at once) passes through.
// The SDK's interfaces have no virtual destructors by design: objects go
// through their reference counts, never deleted through a base.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
class DeferredHostCalls final : public Steinberg::Vst::IComponentHandler,
                                public Steinberg::Vst::IComponentHandler2,
                                public Steinberg::Vst::IComponentHandler3,
                                private juce::AsyncUpdater
{
public:
    // The host's handler this one stands in front of (held until released).
    explicit DeferredHostCalls (Steinberg::Vst::IComponentHandler& host);
    ~DeferredHostCalls() override;

    // True when the handler is one of these.
    static bool isDeferring (Steinberg::FUnknown* handler);

    // Marks the calling thread as inside a call the host made into the plug-in.
    class ScopedHostCall
    {
    public:
        ScopedHostCall();
        ~ScopedHostCall();
        ScopedHostCall (const ScopedHostCall&) = delete;
        ScopedHostCall& operator= (const ScopedHostCall&) = delete;
    };
    static bool isInsideHostCall();

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API setDirty (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor (Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API startGroupEdit() override;
    Steinberg::tresult PLUGIN_API finishGroupEdit() override;

    Steinberg::Vst::IContextMenu* PLUGIN_API createContextMenu (Steinberg::IPlugView* plugView,
                                                                const Steinberg::Vst::ParamID* paramID) override;

private:
    struct Edit
    {
        enum Kind { begin, perform, end, startGroup, finishGroup, openEditor } kind; // openEditor: only kEditor is ever asked for
        Steinberg::Vst::ParamID id;
        Steinberg::Vst::ParamValue value;
    };

    Steinberg::tresult editOrDefer (const Edit& edit);
    void deliver (const Edit& edit);
    void handleAsyncUpdate() override;

    std::atomic<Steinberg::uint32> references { 1 };
    Steinberg::Vst::IComponentHandler& host;
    Steinberg::Vst::IComponentHandler2* host2 = nullptr;
    Steinberg::Vst::IComponentHandler3* host3 = nullptr;

    std::mutex waitingLock; // message thread against whoever else calls; never held while calling the host
    std::vector<Edit> waitingEdits;
    std::atomic<Steinberg::int32> waitingRestartFlags { 0 };
    std::atomic<bool> waitingDirty { false };
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
