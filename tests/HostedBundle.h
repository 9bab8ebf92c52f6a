#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

namespace testing_support
{
// The built bundle, loaded through JUCE's own VST3 hosting as a DAW would.
inline const juce::String builtBundle = RORORA_VST3_BUNDLE;

inline juce::File installedBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/QIR RORORA.vst3");
}

inline juce::PluginDescription describeBundle (const juce::String& path = builtBundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);
    return types.size() == 1 ? *types[0] : juce::PluginDescription {};
}

inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (double sampleRate = 48000.0, int blockSize = 512,
                                                              const juce::String& path = builtBundle)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto instance = formats.createPluginInstance (describeBundle (path), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}
// The plug-in's own parameter tree inside the state a JUCE host saves: the host
// wraps the component's state (base64, in XML), which holds our binary tree.
inline juce::ValueTree pluginStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (xml == nullptr)
        return {};
    juce::MemoryBlock component;
    if (auto* element = xml->getChildByName ("IComponent"))
        component.fromBase64Encoding (element->getAllSubText());
    const auto* bytes = static_cast<const char*> (component.getData());
    const juce::String root ("PARAMETERS");
    for (size_t i = 0; i + 11 <= component.getSize(); ++i)
        if (std::memcmp (bytes + i, "PARAMETERS", 11) == 0)
            return juce::ValueTree::readFromData (bytes + i, component.getSize() - i);
    return {};
}
} // namespace testing_support
