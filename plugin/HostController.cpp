#include "plugin/HostController.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <public.sdk/source/vst/vsteditcontroller.h>

HostController::HostController (juce::AudioProcessor& processorToControl) : processor (processorToControl) {}

HostController::HostCall::HostCall (HostController& controller) { controller.interposeHandler(); }

// IEditController calls belong on the host's UI thread: the one that made the
// processor, and JUCE's message thread once the host lent JUCE its run loop
// (before that, on Linux, JUCE runs its messages on a thread of its own).
bool HostController::onHostThread() const
{
    return std::this_thread::get_id() == hostThread || juce::MessageManager::existsAndIsCurrentThread();
}

void HostController::interposeHandler()
{
    if (! onHostThread())
        return;
    auto* controller = link.get (processor);
    if (controller == nullptr)
        return;

    // The controller JUCE's wrapper linked is its own, an SDK EditController.
    auto* handler = static_cast<Steinberg::Vst::EditController*> (controller)->getComponentHandler();
    if (handler == nullptr || DeferredHostCalls::isDeferring (handler))
        return;

    auto* deferring = new DeferredHostCalls (*handler);
    controller->setComponentHandler (deferring);
    deferring->release(); // the controller holds it now
}

bool HostController::setAsHost (juce::RangedAudioParameter& parameter, float normalised)
{
    auto* controller = link.get (processor);
    if (controller == nullptr)
        return false;

    jassert (onHostThread());

    const auto id = qir::internals::vst3ParamIdOf (parameter.getParameterID());
    if (controller->setParamNormalized (id, static_cast<double> (normalised)) != Steinberg::kResultOk)
        return false;

    const auto plain = [&parameter] (float value) { return parameter.convertFrom0to1 (value); };
    return plain (parameter.getValue()) == plain (normalised);
}

bool HostController::askHostToReadValues()
{
    auto* controller = link.get (processor);
    if (controller == nullptr)
        return false;
    auto* handler = static_cast<Steinberg::Vst::EditController*> (controller)->getComponentHandler();
    if (handler == nullptr || ! DeferredHostCalls::isDeferring (handler))
        return false;
    handler->restartComponent (Steinberg::Vst::kParamValuesChanged); // after the host's call, from the message loop
    return true;
}
