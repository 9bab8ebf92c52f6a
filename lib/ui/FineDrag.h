#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qir::ui
{
// Shift or Ctrl held turns a control this much slower, by drag and by wheel.
inline constexpr float fineAdjustmentRatio = 0.1f;

inline bool wantsFineAdjustment (const juce::ModifierKeys& mods) { return mods.isShiftDown() || mods.isCtrlDown(); }

// The pointer as a control follows it. Movement made with Shift or Ctrl held
// counts a tenth, step by step, so pressing or letting go of the key mid-drag
// slows or speeds the control from where it is instead of making it jump.
class FineDragPointer
{
public:
    void start (juce::Point<float> position) { last = followed = position; }

    juce::Point<float> follow (const juce::MouseEvent& e)
    {
        const auto step = e.position - last;
        last = e.position;
        followed += wantsFineAdjustment (e.mods) ? step * fineAdjustmentRatio : step;
        return followed;
    }

private:
    juce::Point<float> last, followed;
};
} // namespace qir::ui
