// Loads the built bundle's shared object as a bare VST3 host would: no JUCE on
// the host side, only the SDK interfaces and the module's exported entry points.
#include "Vst3TestHost.h" // also JUCE_MAJOR_VERSION; JUCE 8 names its identifiers

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>

namespace
{
using namespace Steinberg;
using testing_support::vst3::Module;

// Copies a class id's 16 bytes into a std::array, so two ids compare with EXPECT_EQ and print on
// failure. cid must point at 16 readable bytes.
std::array<unsigned char, 16> idBytes (const char* cid)
{
    std::array<unsigned char, 16> bytes {};
    std::memcpy (bytes.data(), cid, 16);
    return bytes;
}

// Every id the tests expect shares the same fixed eight-byte tail, so only the eight-byte head
// varies. A head of AB CD EF 01 91 82 FA EB yields those eight bytes followed by the tail.
std::array<unsigned char, 16> expectedId (std::array<unsigned char, 8> head)
{
    std::array<unsigned char, 16> bytes {};
    std::memcpy (bytes.data(), head.data(), 8);
    std::memcpy (bytes.data() + 8, "QirvQsy1", 8);
    return bytes;
}
} // namespace

TEST (Vst3Factory, ModuleExportsTheEntryPointsAndFactoryInfo)
{
    Module module;
    ASSERT_NE (module.handle, nullptr) << dlerror();
    // entered is only set when ModuleEntry exists and returns true.
    EXPECT_TRUE (module.entered);
    ASSERT_NE (module.factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "QIR Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
}

TEST (Vst3Factory, ClassesCarryTheIdentity)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);

    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (module.factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), kResultOk);
    ASSERT_NE (factory2, nullptr);

    // Keyed by category, so a later class with the same category replaces an earlier one. The
    // count checks below are therefore 0 or 1 and test only for presence.
    std::map<std::string, PClassInfo2> byCategory;
    const auto count = factory2->countClasses();
    for (int32 i = 0; i < count; ++i)
    {
        PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        byCategory[info.category] = info;
    }

    ASSERT_EQ (byCategory.count (kVstAudioEffectClass), 1u);
    ASSERT_EQ (byCategory.count (kVstComponentControllerClass), 1u);

    const auto& component = byCategory[kVstAudioEffectClass];
    EXPECT_STREQ (component.name, "QIR RORORA");
    EXPECT_STREQ (component.vendor, "QIR Audio");
    EXPECT_STREQ (component.version, "0.1.0");
    EXPECT_STREQ (component.subCategories, "Instrument|Synth");
    EXPECT_STREQ (component.sdkVersion, kVstVersionString);
    // Comparing with both the SDK constant and the literal 2 pins the constant's value as well as
    // the flags.
    EXPECT_EQ (component.classFlags, static_cast<uint32> (Vst::kSimpleModeSupported));
    EXPECT_EQ (component.classFlags, 2u);
    EXPECT_EQ (idBytes (component.cid), expectedId ({ 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB }));

    const auto& controller = byCategory[kVstComponentControllerClass];
    EXPECT_STREQ (controller.name, "QIR RORORA");
    EXPECT_EQ (controller.classFlags, 2u);
    EXPECT_STREQ (controller.sdkVersion, kVstVersionString);
    EXPECT_EQ (idBytes (controller.cid), expectedId ({ 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD }));

#if JUCE_MAJOR_VERSION >= 8
    EXPECT_STREQ (component.sdkVersion, "VST 3.7.12");

    // JUCE 8 names all four identifiers it derives from the two codes; the
    // compatibility class is only registered when replacing other plug-ins'
    // classes, which this one does not.
    EXPECT_EQ (byCategory.count ("Plugin Compatibility Class"), 0u);
    // For each JUCE interface type, the head expected from jucePluginId for the two codes. The
    // component and controller heads match the class ids checked above.
    const std::pair<juce::VST3Interface::Type, std::array<unsigned char, 8>> derived[] {
        { juce::VST3Interface::Type::processor, { 0x01, 0x01, 0xAB, 0xAB, 0xAB, 0xCD, 0xEF, 0x01 } },
        { juce::VST3Interface::Type::controller, { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD } },
        { juce::VST3Interface::Type::component, { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB } },
        { juce::VST3Interface::Type::compatibility, { 0xAB, 0xCD, 0xEF, 0x01, 0xC0, 0xDE, 0xF0, 0x0D } },
    };
    for (const auto& [type, head] : derived)
    {
        // The returned id's 16 bytes are copied into an array so they compare with the expected
        // one.
        const auto id = juce::VST3Interface::jucePluginId (0x51697276 /* Qirv */, 0x51737931 /* Qsy1 */, type);
        std::array<unsigned char, 16> bytes {};
        std::memcpy (bytes.data(), id.data(), 16);
        EXPECT_EQ (bytes, expectedId (head));
    }
#endif

    // The processor interface JUCE's wrapper answers to on its component.
    Vst::IComponent* instance = nullptr;
    ASSERT_EQ (module.factory->createInstance (component.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&instance)), kResultOk);
    ASSERT_NE (instance, nullptr);
    // Built by hand, so this check runs even when the JUCE 8 block above is compiled out.
    const auto processorId = expectedId ({ 0x01, 0x01, 0xAB, 0xAB, 0xAB, 0xCD, 0xEF, 0x01 });
    TUID processorTuid;
    std::memcpy (processorTuid, processorId.data(), 16);
    FUnknown* processorInterface = nullptr;
    // A successful queryInterface adds a reference, so one is released. The null check covers a
    // failed expectation.
    EXPECT_EQ (instance->queryInterface (processorTuid, reinterpret_cast<void**> (&processorInterface)), kResultOk);
    if (processorInterface != nullptr)
        processorInterface->release();

    Vst::IAudioProcessor* audio = nullptr;
    EXPECT_EQ (instance->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&audio)), kResultOk);
    if (audio != nullptr)
        audio->release();
    // factory2 came from queryInterface and carries its own reference, while the Module destructor
    // releases module.factory.
    instance->release();
    factory2->release();
}
