#pragma once

#include "plugin/JuceInternals.h"
#include "plugin/DeferredHostCalls.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <thread>

// A program the host selects must reach the host's view as new values, not as
// a burst of the user's edits: JUCE's VST3 wrapper reports every parameter the
// processor sets as an edit (or, off its message thread, as a change the
// processor made, delivered with the next block), and a DAW restoring a
// project replays those over the state it restores next. Setting the values
// through the wrapper's edit controller, as the host itself does, changes the
// processor, the controller and the editor together and reports nothing back.
//
// And nothing may call back into the host from inside the host's own call:
// the wrapper's handler is interposed (DeferredHostCalls) the first time the
// host calls in on its own thread.
class HostController
{
public:
    // Made with the processor, on the thread that made it: a VST3 host's
    // factory call, on the thread where it makes its IEditController calls.
    explicit HostController (juce::AudioProcessor& processor);

    // Around each call the host makes into the processor on its own thread.
    class HostCall
    {
    public:
        explicit HostCall (HostController& controller);

    private:
        DeferredHostCalls::ScopedHostCall scope;
    };

    // False when there is no controller (another format, or no host) or when it
    // did not pass the value on (it leaves the processor alone while the host's
    // transport plays): the caller then sets the value itself.
    bool setAsHost (juce::RangedAudioParameter& parameter, float normalised);

    // Asks the host to read every parameter value again once its current call
    // has returned. False when there is no VST3 host to ask.
    bool askHostToReadValues();

private:
    bool onHostThread() const;
    void interposeHandler();

    juce::AudioProcessor& processor;
    qir::internals::Vst3ControllerLink link;
    const std::thread::id hostThread = std::this_thread::get_id();
};
