#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace StateFormat
{
// True when the bytes begin with one complete value tree in JUCE's binary
// form: every count and length fits in the bytes given, nothing is cut off,
// and nesting stays shallow. JUCE's reader trusts its input; a damaged
// project can otherwise make it half-restore a state, reserve gigabytes for
// a made-up child count or recurse until the stack runs out.
bool holdsCompleteValueTree (const void* data, size_t size);

// The saved state's layout, stored on its root. States from before it was
// stored have none and load as they always did. A later release raises it
// when it stores something this one cannot read; it keeps every parameter
// ID's meaning and only appends programs, so the values this release knows
// still load from its states.
inline constexpr int version = 1;
// A plain name: a juce::Identifier made at static initialisation could come
// before JUCE's string pool.
inline constexpr const char* versionProperty = "formatVersion";

// True unless the version is absent or an integer this release writes or
// reads in full. Anything else (a higher number, or a value no release
// writes) is read as a later layout.
bool isFromNewerVersion (const juce::var& storedVersion);

// What this release can take from a later layout: the parameter entries
// whose ID it knows and whose value is a finite number, in their order.
juce::ValueTree readableEntries (const juce::ValueTree& state, const juce::StringArray& knownIds);
} // namespace StateFormat
