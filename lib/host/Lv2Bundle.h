#pragma once

// Loading one particular .lv2 bundle through JUCE's LV2 hosting (the render
// tool and the tests). Header-only: the hosting code itself is JUCE's.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>

namespace qir::host
{
// The plug-in URIs a bundle's manifest declares ("<uri> a lv2:Plugin").
inline juce::StringArray pluginUrisInBundle (const juce::File& bundle)
{
    const auto text = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    juce::StringArray uris;
    for (int open = text.indexOfChar ('<'); open >= 0; open = text.indexOfChar (open + 1, '<'))
    {
        const int close = text.indexOfChar (open, '>');
        if (close < 0)
            break;
        if (text.substring (close + 1).trimStart().startsWith ("a lv2:Plugin"))
            uris.addIfNotAlreadyThere (text.substring (open + 1, close));
    }
    return uris;
}

// JUCE's LV2 format scans ~/.lv2 and the system folders as it starts, and the
// first bundle found for a URI wins, so an installed copy would shadow the
// bundle asked for. This one starts with a home whose .lv2 folder holds only a
// link to that bundle, which puts it ahead of every other folder.
class Lv2BundleHost
{
public:
    explicit Lv2BundleHost (const juce::File& bundleToLoad)
        : bundle (bundleToLoad),
          home (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("rorora-lv2-home", {}, false))
    {
        const auto link = home.getChildFile (".lv2").getChildFile (bundle.getFileName());
        if (! link.getParentDirectory().createDirectory() || ! bundle.createSymbolicLink (link, true))
        {
            error = "cannot prepare a folder to load " + bundle.getFullPathName() + " from";
            return;
        }

        const char* previous = std::getenv ("HOME");
        const juce::String previousHome = previous != nullptr ? juce::String (previous) : juce::String();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        format = std::make_unique<juce::LV2PluginFormat>();
        if (previous != nullptr)
            setenv ("HOME", previousHome.toRawUTF8(), 1);
        else
            unsetenv ("HOME");

        const auto uris = pluginUrisInBundle (bundle);
        if (uris.size() != 1)
        {
            error =
                bundle.getFullPathName() + " declares " + juce::String (uris.size()) + " LV2 plug-ins in its manifest.ttl; expected one";
            return;
        }
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, uris[0]);
        if (types.size() != 1)
            error = "JUCE's LV2 hosting finds no plug-in <" + uris[0] + "> in " + bundle.getFullPathName();
        else
            description = *types[0];
    }

    ~Lv2BundleHost() { home.deleteRecursively (false); }

    // Null with error() set when the bundle does not load.
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize)
    {
        if (error.isNotEmpty())
            return nullptr;
        auto instance = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
        if (instance == nullptr && error.isEmpty())
            error = "the plug-in refused to start";
        return instance;
    }

    const juce::PluginDescription& getDescription() const { return description; }
    const juce::String& getError() const { return error; }

private:
    juce::File bundle, home;
    std::unique_ptr<juce::LV2PluginFormat> format;
    juce::PluginDescription description;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (Lv2BundleHost)
};
} // namespace qir::host
