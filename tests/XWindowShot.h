#pragma once

// Reading a real window back from the X server, for the tests that open one.
#include "UiHelpers.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace testing_support
{
struct DisplayCloser
{
    void operator() (Display* d) const { XCloseDisplay (d); }
};

// The default display. A bare X server starts afresh when its last client
// leaves (the previous test's, a child app) and refuses connections meanwhile.
inline std::unique_ptr<Display, DisplayCloser> openDisplay()
{
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
    for (int attempt = 0; attempt < 100 && display == nullptr; ++attempt)
    {
        juce::Thread::sleep (20);
        display.reset (XOpenDisplay (nullptr));
    }
    return display;
}

// The window's pixels as the X server has them (what is on screen), as an opaque image.
inline juce::Image grabWindow (Display* display, Window window, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    XImage* xImage =
        XGetImage (display, window, 0, 0, static_cast<unsigned int> (width), static_cast<unsigned int> (height), AllPlanes, ZPixmap);
    if (xImage == nullptr)
        return {};

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto pixel = XGetPixel (xImage, x, y);
            image.setPixelAt (x, y,
                              juce::Colour (static_cast<juce::uint8> ((pixel & xImage->red_mask) >> 16),
                                            static_cast<juce::uint8> ((pixel & xImage->green_mask) >> 8),
                                            static_cast<juce::uint8> (pixel & xImage->blue_mask)));
        }
    XDestroyImage (xImage);
    return image;
}

// The deepest mapped window under `parent` with the given size: the plug-in's own
// view sits inside the host's embedding window, which has the same size.
inline Window findDeepestWindowOfSize (Display* display, Window parent, int width, int height, int depth = 0, int* foundDepth = nullptr)
{
    int bestDepth = -1;
    Window best = 0;

    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;

            if (attributes.width == width && attributes.height == height && depth + 1 > bestDepth)
            {
                best = children[i];
                bestDepth = depth + 1;
            }

            int childDepth = -1;
            if (const auto deeper = findDeepestWindowOfSize (display, children[i], width, height, depth + 1, &childDepth);
                deeper != 0 && childDepth > bestDepth)
            {
                best = deeper;
                bestDepth = childDepth;
            }
        }
        if (children != nullptr)
            XFree (children);
    }

    if (foundDepth != nullptr)
        *foundDepth = bestDepth;
    return best;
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
