#include "lib/ui/Knob.h"

namespace qir::ui
{
Knob::Knob (juce::RangedAudioParameter* parameterToShow) : parameter (parameterToShow)
{
    // JUCE swaps to velocity dragging while Ctrl is held; here Ctrl means fine.
    // (The double-click default comes with the slider's parameter attachment.)
    setVelocityModeParameters (1.0, 1, 0.0, false);
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    pressIsForMenu = e.mods.isPopupMenu();
    if (pressIsForMenu)
    {
        showHostMenu (e);
        return;
    }
    pointer.start (e.position);
    Slider::mouseDown (e);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (! pressIsForMenu)
        Slider::mouseDrag (e.withNewPosition (pointer.follow (e)));
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    if (! pressIsForMenu)
        Slider::mouseUp (e);
    pressIsForMenu = false;
}

void Knob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto turned = wheel;
    if (wantsFineAdjustment (e.mods))
    {
        turned.deltaX *= fineAdjustmentRatio;
        turned.deltaY *= fineAdjustmentRatio;
    }
    Slider::mouseWheelMove (e, turned);
}

// The slider builds a fresh value box with every look and feel, editable on a
// single click. A double-click is what players try first, and with single-click
// editing its second click would land in the open field and lose the selection.
void Knob::lookAndFeelChanged()
{
    Slider::lookAndFeelChanged();
    for (auto* child : getChildren())
        if (auto* valueBox = dynamic_cast<juce::Label*> (child))
            valueBox->setEditable (false, isTextBoxEditable(), false);
}

// Standalone and LV2 have no host menu to offer; the click then does nothing.
void Knob::showHostMenu (const juce::MouseEvent& e)
{
    auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (editor == nullptr || parameter == nullptr)
        return;
    if (auto* context = editor->getHostContext())
        if (auto menu = context->getContextMenuForParameter (parameter))
            menu->showNativeMenu (editor->getLocalPoint (this, e.getPosition()));
}
} // namespace qir::ui
