#pragma once

#include "lib/JuceCompat.h"

#include <juce_events/juce_events.h>

namespace testing_support
{
// Runs JUCE's message loop on the calling thread, JUCE's message thread, for
// about this long, as a host's loop would between its calls.
inline void runMessageLoop (int milliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    do
    {
        if (! qir::compat::dispatchNextMessage())
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}
} // namespace testing_support
