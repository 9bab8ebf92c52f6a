#pragma once

namespace qir::syn
{
// A value that moves to each new target in a straight line over a set number
// of samples: the arithmetic of juce::SmoothedValue<float> (linear), step for
// step, so a ramp sounds as it did when the framework ran it.
class LinearRamp
{
public:
    explicit LinearRamp (float initial = 0.0f) noexcept : current (initial), target (initial) {}

    // The ramp's length for the next target; any ramp in flight ends at its target.
    void reset (int numSteps) noexcept
    {
        stepsToTarget = numSteps;
        setCurrentAndTarget (target);
    }

    void setCurrentAndTarget (float value) noexcept
    {
        target = current = value;
        countdown = 0;
    }

    void setTarget (float value) noexcept
    {
        if (value == target)
            return;
        if (stepsToTarget <= 0)
        {
            setCurrentAndTarget (value);
            return;
        }
        target = value;
        countdown = stepsToTarget;
        step = (target - current) / static_cast<float> (countdown);
    }

    float next() noexcept
    {
        if (! isMoving())
            return target;
        --countdown;
        current = isMoving() ? current + step : target;
        return current;
    }

    bool isMoving() const noexcept { return countdown > 0; }
    float getTarget() const noexcept { return target; }
    float getCurrent() const noexcept { return current; }

private:
    float current, target;
    float step = 0.0f;
    int countdown = 0, stepsToTarget = 0;
};
} // namespace qir::syn
