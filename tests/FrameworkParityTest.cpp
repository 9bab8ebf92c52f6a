// The engine stands apart from the framework, yet where it took over one of
// the framework's blocks it must give that block's numbers, step for step.
#include "lib/syn/LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace

// Ramps of every length (none, one step, long), targets changed mid-ramp, at
// the target and back, resets in flight: the same value at every step.
TEST (LinearRamp, StepsAsTheFrameworksSmoothedValue)
{
    juce::Random random (23);
    for (int steps : { 0, 1, 2, 7, 960, 4800 })
    {
        SCOPED_TRACE (steps);
        qir::syn::LinearRamp ours { 1.0f };
        juce::SmoothedValue<float> theirs { 1.0f };
        ours.reset (steps);
        theirs.reset (steps);
        for (int event = 0; event < 300; ++event)
        {
            const int action = random.nextInt (10);
            if (action == 0)
            {
                ours.reset (steps);
                theirs.reset (steps);
            }
            else if (action < 6)
            {
                const float target = action == 1 ? ours.getTarget() : 1.0f + 23.0f * random.nextFloat();
                ours.setTarget (target);
                theirs.setTargetValue (target);
            }
            const int length = random.nextInt (steps + 8);
            for (int i = 0; i < length; ++i)
            {
                const float a = ours.next(), b = theirs.getNextValue();
                ASSERT_TRUE (sameBits (a, b)) << "event " << event << " sample " << i << ": " << a << " vs " << b;
                ASSERT_EQ (ours.isMoving(), theirs.isSmoothing());
            }
            ASSERT_TRUE (sameBits (ours.getTarget(), theirs.getTargetValue()));
        }
    }
}
