// The Standalone app: JUCE's standalone window around the editor, plus a notice
// in the title bar while no audio device is open (a server, a CI machine, or a
// device that went away), so a silent instrument says why; drawn at the
// desktop's scale.

#include "lib/ui/Theme.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#if JUCE_LINUX
#include "lib/ui/XDesktopSettings.h"
#endif

#include <cstdio>

namespace
{
const juce::String appName = juce::CharPointer_UTF8 (JucePlugin_Name);

class RororaWindow final : public juce::StandaloneFilterWindow, private juce::ChangeListener
{
public:
    explicit RororaWindow (juce::PropertySet* settings)
        : StandaloneFilterWindow (appName, qir::ui::obsidianTheme().background, settings, false, {}, nullptr, {},
                                  // A keyboard plugged in later plays without a trip to the settings.
                                  true)
    {
        const auto theme = qir::ui::obsidianTheme();
        noDeviceNotice.setColour (juce::TextButton::buttonColourId, theme.accent);
        noDeviceNotice.setColour (juce::TextButton::textColourOffId, theme.background);
        noDeviceNotice.setTooltip ("Choose an audio device in the Audio/MIDI settings");
        noDeviceNotice.onClick = [this] { pluginHolder->showAudioSettingsDialog(); };
        // The title bar belongs to the window, not to its content (the editor).
        Component::addChildComponent (noDeviceNotice);

        getDeviceManager().addChangeListener (this);
        showDeviceState();
    }

    ~RororaWindow() override { getDeviceManager().removeChangeListener (this); }

    void resized() override
    {
        StandaloneFilterWindow::resized();
        noDeviceNotice.setBounds (76, 5, 170, getTitleBarHeight() - 8);
    }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { showDeviceState(); }

    void showDeviceState()
    {
        auto* device = getDeviceManager().getCurrentAudioDevice();
        const auto state = device != nullptr ? device->getTypeName() + " " + device->getName() : juce::String();
        if (state == shownState)
            return;
        shownState = state;
        noDeviceNotice.setVisible (device == nullptr);
        // Also for whoever started the app from a terminal or a script.
        std::fprintf (stderr, "%s: %s\n", appName.toRawUTF8(),
                      device != nullptr ? ("audio device " + state).toRawUTF8() : "no audio device open");
    }

    juce::TextButton noDeviceNotice { "No audio device open" };
    juce::String shownState { "-" };
};

// JUCE takes only a whole-number Gdk/WindowScalingFactor, and only under a
// window manager; a desktop at 1.5 says so through Xft/DPI. What JUCE already
// applies is kept and only the rest added, so a 2x desktop stays 2x, not 4x.
void followDesktopScale()
{
#if JUCE_LINUX
    const auto settings = qir::ui::readDesktopSettings();
    auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    if (! settings || display == nullptr)
        return;
    const double wanted = qir::ui::desktopScale (*settings);
    const double applied = display->scale / static_cast<double> (desktop.getGlobalScaleFactor());
    // Never below what JUCE found (a per-display scale from dconf, say).
    if (applied > 0.0 && wanted > applied + 0.01)
        desktop.setGlobalScaleFactor (static_cast<float> (wanted / applied));
#endif
}

class RororaStandaloneApp final : public juce::JUCEApplication
{
public:
    RororaStandaloneApp()
    {
        // Audio and MIDI settings, window position and the instrument's state
        // live in ~/.config/QIR RORORA.settings between runs.
        juce::PropertiesFile::Options options;
        options.applicationName = appName;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return appName; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            std::fprintf (stderr, "%s: no display to open a window on\n", appName.toRawUTF8());
            setApplicationReturnValue (1);
            quit();
            return;
        }
        followDesktopScale();
        window = std::make_unique<RororaWindow> (appProperties.getUserSettings());
        window->setVisible (true);
    }

    void shutdown() override
    {
        window = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // An open dialog (the settings) closes first; ask again once it has.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<RororaWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new RororaStandaloneApp(); }
