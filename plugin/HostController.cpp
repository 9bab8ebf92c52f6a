#include "plugin/HostController.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

HostController::HostController (juce::AudioProcessor& processorToControl) : processor (processorToControl) {}

bool HostController::setAsHost (juce::RangedAudioParameter& parameter, float normalised)
{
    auto* controller = link.get (processor);
    if (controller == nullptr)
        return false;

    // IEditController calls belong on the host's UI thread: the one that made
    // the processor, and JUCE's message thread once the host lent JUCE its run
    // loop (before that, on Linux, JUCE runs its messages on a thread of its own).
    jassert (std::this_thread::get_id() == hostThread || juce::MessageManager::existsAndIsCurrentThread());

    const auto id = qir::internals::vst3ParamIdOf (parameter.getParameterID());
    if (controller->setParamNormalized (id, static_cast<double> (normalised)) != Steinberg::kResultOk)
        return false;

    const auto plain = [&parameter] (float value) { return parameter.convertFrom0to1 (value); };
    return plain (parameter.getValue()) == plain (normalised);
}
