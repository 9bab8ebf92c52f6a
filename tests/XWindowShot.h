#pragma once

// Reading a real window back from the X server, for the tests that open one.
#include "UiHelpers.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testing_support
{
struct DisplayCloser
{
    void operator() (Display* d) const { XCloseDisplay (d); }
};

// The window's pixels as the X server has them (what is on screen), as an opaque image.
inline juce::Image grabWindow (Display* display, Window window, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    XImage* xImage = XGetImage (display, window, 0, 0, static_cast<unsigned int> (width),
                                static_cast<unsigned int> (height), AllPlanes, ZPixmap);
    if (xImage == nullptr)
        return {};

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto pixel = XGetPixel (xImage, x, y);
            image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> ((pixel & xImage->red_mask) >> 16),
                                                  static_cast<juce::uint8> ((pixel & xImage->green_mask) >> 8),
                                                  static_cast<juce::uint8> (pixel & xImage->blue_mask)));
        }
    XDestroyImage (xImage);
    return image;
}

inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += colourDistance (image.getPixelAt (x, y), colour) <= tolerance ? 1 : 0;
    return n;
}
} // namespace testing_support
