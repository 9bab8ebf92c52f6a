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
} // namespace testing_support
