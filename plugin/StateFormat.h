#pragma once

#include <cstddef>

namespace StateFormat
{
// True when the bytes begin with one complete value tree in JUCE's binary
// form: every count and length fits in the bytes given, nothing is cut off,
// and nesting stays shallow. JUCE's reader trusts its input; a damaged
// project can otherwise make it half-restore a state, reserve gigabytes for
// a made-up child count or recurse until the stack runs out.
bool holdsCompleteValueTree (const void* data, size_t size);
} // namespace StateFormat
