#pragma once

// A preset folder of a test's own. RORORA_PRESET_DIR, and HOME (where a trash
// would be), point into a scratch folder for the test's life and are as they
// were afterwards: no test reads or writes the real home folder.
#include "plugin/presets/PresetFile.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>

namespace testing_support
{
inline void setEnvironment (const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s (name, value == nullptr ? "" : value);
#else
    if (value == nullptr)
        ::unsetenv (name);
    else
        ::setenv (name, value, 1);
#endif
}

class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variable, const juce::String& value) : name (variable)
    {
        if (const char* old = std::getenv (variable))
            previous = juce::String::fromUTF8 (old);
        setEnvironment (name, value.toRawUTF8());
    }
    ~ScopedEnvironment() { setEnvironment (name, previous ? previous->toRawUTF8() : nullptr); }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    const char* name;
    std::optional<juce::String> previous;
};

struct ScratchPresets
{
    ScratchPresets() { home.createDirectory(); }
    ~ScratchPresets() { base.deleteRecursively(); }

    ScratchPresets (const ScratchPresets&) = delete;
    ScratchPresets& operator= (const ScratchPresets&) = delete;

    // A preset file below the folder, "/" between levels.
    juce::File write (const juce::String& relative, const juce::String& text) const
    {
        const auto file = folder.getChildFile (relative);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text, false, false, "\n");
        return file;
    }

    juce::File write (const juce::String& relative, const PresetFile::Contents& contents) const
    {
        return write (relative, PresetFile::write (contents));
    }

    const juce::File base =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("rorora-presets", "", false);
    // Not made here: the first save makes it.
    const juce::File folder = base.getChildFile ("presets");
    const juce::File home = base.getChildFile ("home");
    ScopedEnvironment presetDir { "RORORA_PRESET_DIR", folder.getFullPathName() };
    ScopedEnvironment homeDir { "HOME", home.getFullPathName() };
};
} // namespace testing_support
