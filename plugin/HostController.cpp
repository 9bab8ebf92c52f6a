#include "plugin/HostController.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

namespace
{
// JUCE keeps an edit controller's link to its processor to itself: the
// controller is one of the processor's listeners. Explicit instantiation may
// name private members, which is the one sanctioned way to reach them.
using ListenerList = juce::Array<juce::AudioProcessorListener*>;
ListenerList& listenersOf (juce::AudioProcessor&);
juce::CriticalSection& listenerLockOf (juce::AudioProcessor&);

template <ListenerList juce::AudioProcessor::*list, juce::CriticalSection juce::AudioProcessor::*lock>
struct ListenerAccess
{
    friend ListenerList& listenersOf (juce::AudioProcessor& p) { return p.*list; }
    friend juce::CriticalSection& listenerLockOf (juce::AudioProcessor& p) { return p.*lock; }
};
template struct ListenerAccess<&juce::AudioProcessor::listeners, &juce::AudioProcessor::listenerLock>;

Steinberg::Vst::IEditController* editControllerOf (juce::AudioProcessor& processor)
{
    const juce::ScopedLock lock (listenerLockOf (processor));
    for (auto* listener : listenersOf (processor))
        if (auto* controller = dynamic_cast<Steinberg::Vst::IEditController*> (listener))
            return controller;
    return nullptr;
}
} // namespace

HostController::HostController (juce::AudioProcessor& processor)
    : controller (editControllerOf (processor))
{
    if (controller == nullptr)
        return;

    // The wrapper gives each parameter on the controller the processor's name.
    for (Steinberg::int32 i = 0, count = controller->getParameterCount(); i < count; ++i)
    {
        Steinberg::Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) == Steinberg::kResultOk)
            idsByName.emplace (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))),
                               info.id);
    }
}

bool HostController::setAsHost (juce::RangedAudioParameter& parameter, float normalised)
{
    const auto found = idsByName.find (parameter.getName (128));
    if (controller == nullptr || found == idsByName.end())
        return false;

    controller->setParamNormalized (found->second, static_cast<double> (normalised));
    const auto plain = [&parameter] (float value) { return parameter.convertFrom0to1 (value); };
    return plain (parameter.getValue()) == plain (normalised);
}
