// What an LV2 host learns of the parameters: an LV2 host holds a value for a
// patch:writable property only when the plug-in says it on its notify port.
// A host that never hears it shows 0 in its controls and can write 0 into
// automation. Every value must be said after instantiation, after a preset
// and after a restored state, and a preset picked again must apply again.
// What the host did itself is never told back to it as a change of state.
#include "LilvHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace lv2host;

namespace
{
const std::string pluginUri = "https://qiraudio.com/plugins/rorora";

std::string propertyUri (const std::string& id) { return pluginUri + ":" + id; }

// The parameters with their defaults, as the bundle's Turtle declares them.
std::map<std::string, float> turtleDefaults (World& world)
{
    const auto plugin = world.uri (pluginUri.c_str());
    const auto writable = world.uri (LV2_PATCH__writable);
    const auto lv2Default = world.uri (LV2_CORE__default);
    std::map<std::string, float> defaults;
    LilvNodes* properties = lilv_world_find_nodes (world.world, plugin.get(), writable.get(), nullptr);
    LILV_FOREACH (nodes, i, properties)
    {
        const LilvNode* property = lilv_nodes_get (properties, i);
        Node value (lilv_world_get (world.world, property, lv2Default.get(), nullptr));
        const std::string uri = lilv_node_as_uri (property);
        if (value != nullptr && uri.rfind (pluginUri + ":", 0) == 0)
            defaults[uri.substr (pluginUri.size() + 1)] = lilv_node_as_float (value.get());
    }
    lilv_nodes_free (properties);
    return defaults;
}

// The last value said for each property in one block.
std::map<std::string, float> lastSaid (const std::vector<Announcement>& said)
{
    std::map<std::string, float> values;
    for (const auto& a : said)
        if (a.property.rfind (pluginUri + ":", 0) == 0)
            values[a.property.substr (pluginUri.size() + 1)] = a.value;
    return values;
}

void expectAllSaid (const std::vector<Announcement>& said, const std::map<std::string, float>& expected)
{
    const auto values = lastSaid (said);
    for (const auto& [id, value] : expected)
    {
        const auto found = values.find (id);
        if (found == values.end())
        {
            ADD_FAILURE() << id << " was not announced";
            continue;
        }
        EXPECT_NEAR (found->second, value, std::max (1.0e-6f, std::abs (value) * 1.0e-5f)) << id;
    }
}

struct StateDeleter
{
    void operator() (LilvState* state) const { lilv_state_free (state); }
};
using State = std::unique_ptr<LilvState, StateDeleter>;

State presetState (World& world, const LilvPlugin* plugin, Instance& instance, const char* name)
{
    const auto preset = world.presetNamed (plugin, name);
    if (preset == nullptr)
        return {};
    return State (lilv_state_new_from_world (world.world, instance.map(), preset.get()));
}

// Values neither default nor any program's, for every parameter.
const std::map<std::string, float> tweaks {
    { "x", 0.31f },    { "y", 0.62f },       { "orbit", 0.27f },  { "rate", 2.2f },  { "cutoff", 1500.0f }, { "attack", 0.33f },
    { "decay", 1.1f }, { "sustain", 0.45f }, { "release", 2.5f }, { "drive", 0.4f }, { "volume", -9.0f },
};
} // namespace

class Lv2HostValues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = world.plugin (pluginUri.c_str());
        ASSERT_NE (plugin, nullptr) << "the bundle at " RORORA_LV2_BUNDLE " does not offer " << pluginUri;
        defaults = turtleDefaults (world);
        ASSERT_EQ (defaults.size(), 11u);
    }

    World world { RORORA_LV2_BUNDLE };
    const LilvPlugin* plugin = nullptr;
    std::map<std::string, float> defaults;
};

TEST_F (Lv2HostValues, EveryValueIsAnnouncedAtEachMoment)
{
    auto sawCorner = defaults;
    for (const auto& [id, value] : std::map<std::string, float> { { "x", 0.05f }, { "y", 0.05f }, { "orbit", 0.15f }, { "drive", 0.25f } })
        sawCorner[id] = value;
    auto sawCornerOverTweaks = tweaks;
    for (const auto& [id, value] : std::map<std::string, float> { { "x", 0.05f }, { "y", 0.05f }, { "orbit", 0.15f }, { "drive", 0.25f } })
        sawCornerOverTweaks[id] = value;

    State saved;
    {
        Instance source (world, plugin);
        ASSERT_TRUE (source.ok());
        for (const auto& [id, value] : tweaks)
            source.queueSet (propertyUri (id), value);
        source.run();
        saved.reset (source.save());
        ASSERT_NE (saved, nullptr);
    }

    struct Moment
    {
        const char* name;
        // Brings the moment about on a fresh instance that has run one block;
        // returns what every parameter now holds.
        std::function<std::map<std::string, float> (Instance&)> bringAbout;
    };
    const Moment moments[] {
        { "instantiation", [&] (Instance&) { return defaults; } },
        { "a preset",
          [&] (Instance& instance) {
              instance.run();
              EXPECT_TRUE (instance.restore (presetState (world, plugin, instance, "Saw Corner").get()));
              return sawCorner;
          } },
        { "the same preset again after edits",
          [&] (Instance& instance) {
              instance.run();
              EXPECT_TRUE (instance.restore (presetState (world, plugin, instance, "Saw Corner").get()));
              instance.run();
              for (const auto& [id, value] : tweaks)
                  instance.queueSet (propertyUri (id), value);
              instance.run();
              EXPECT_TRUE (instance.restore (presetState (world, plugin, instance, "Saw Corner").get()));
              return sawCornerOverTweaks;
          } },
        { "a restored state",
          [&] (Instance& instance) {
              instance.run();
              EXPECT_TRUE (instance.restore (saved.get()));
              return tweaks;
          } },
        { "a host's patch:Get",
          [&] (Instance& instance) {
              instance.run();
              for (const auto& [id, value] : tweaks)
                  instance.queueSet (propertyUri (id), value);
              instance.run();
              instance.queueGet();
              return tweaks;
          } },
    };

    for (const auto& moment : moments)
    {
        SCOPED_TRACE (moment.name);
        Instance instance (world, plugin);
        ASSERT_TRUE (instance.ok());
        const auto expected = moment.bringAbout (instance);
        expectAllSaid (instance.run(), expected);

        // Said once, not every block after.
        EXPECT_TRUE (instance.run().empty());

        // The host made these changes itself: no state:StateChanged for them,
        // then or in the next quarter second.
        for (int block = 0; block < 24; ++block)
            instance.run();
        EXPECT_EQ (instance.stateChanges, 0);
    }
}

// A patch:Get for one property is answered with that property alone; a
// notify buffer too small for every value gets them a block later, whole.
TEST_F (Lv2HostValues, AnswersWhatIsAskedAndWaitsForRoom)
{
    Instance instance (world, plugin);
    ASSERT_TRUE (instance.ok());
    instance.run();
    instance.queueGet (propertyUri ("cutoff"));
    const auto one = instance.run();
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one.front().property, propertyUri ("cutoff"));
    EXPECT_NEAR (one.front().value, defaults.at ("cutoff"), 0.1f);

    instance.queueGet();
    EXPECT_TRUE (instance.run (256).empty()) << "11 values do not fit in 256 bytes";
    expectAllSaid (instance.run(), defaults);
    EXPECT_TRUE (instance.run().empty());
}

// Hosts show the version from the Turtle: 0.1.0, as the VST3 says.
TEST_F (Lv2HostValues, TurtleGivesTheVersion)
{
    const auto uri = world.uri (pluginUri.c_str());
    const auto number = [&] (const char* predicate) {
        const auto p = world.uri (predicate);
        Node value (lilv_world_get (world.world, uri.get(), p.get(), nullptr));
        return value != nullptr && lilv_node_is_int (value.get()) ? lilv_node_as_int (value.get()) : -1;
    };
    EXPECT_EQ (number (LV2_CORE__minorVersion), 1);
    EXPECT_EQ (number (LV2_CORE__microVersion), 0);

    const auto release = world.uri ("http://usefulinc.com/ns/doap#release");
    const auto revision = world.uri ("http://usefulinc.com/ns/doap#revision");
    Node version (lilv_world_get (world.world, uri.get(), release.get(), nullptr));
    ASSERT_NE (version, nullptr);
    Node text (lilv_world_get (world.world, version.get(), revision.get(), nullptr));
    ASSERT_NE (text, nullptr);
    EXPECT_STREQ (lilv_node_as_string (text.get()), "0.1.0");
}

// A value the host set itself is not echoed back to it.
TEST_F (Lv2HostValues, TheHostsOwnValueIsNotEchoed)
{
    Instance instance (world, plugin);
    ASSERT_TRUE (instance.ok());
    instance.run();
    instance.queueSet (propertyUri ("cutoff"), 2500.0f);
    EXPECT_TRUE (instance.run().empty());

    // And it holds: a saved state carries it.
    instance.queueSet (propertyUri ("x"), 0.9f);
    instance.run();
    State state (instance.save());
    ASSERT_NE (state, nullptr);
    Instance other (world, plugin);
    ASSERT_TRUE (other.ok());
    other.run();
    other.restore (state.get());
    const auto said = lastSaid (other.run());
    ASSERT_EQ (said.count ("cutoff"), 1u);
    EXPECT_NEAR (said.at ("cutoff"), 2500.0f, 0.05f);
    EXPECT_NEAR (said.at ("x"), 0.9f, 1e-6f);
}

// A host shows the value a parameter holds: the very number its Turtle gives as
// the default (Cutoff 8000, not 7999.999 from a float round trip through the
// skewed range), in its unit. Fractions have none (hosts would read percent as 0 to 100).
TEST_F (Lv2HostValues, HostsSeeTrueValuesAndUnits)
{
    Instance instance (world, plugin);
    ASSERT_TRUE (instance.ok());
    const auto said = lastSaid (instance.run());
    for (const auto& [id, value] : defaults)
    {
        ASSERT_EQ (said.count (id), 1u) << id;
        EXPECT_EQ (said.at (id), value) << id << ": said " << said.at (id) << " for the Turtle's default " << value;
    }
    EXPECT_EQ (defaults.at ("cutoff"), 8000.0f);

    // A program's values, said exactly as the program gives them.
    instance.restore (presetState (world, plugin, instance, "Sub Swirl").get());
    const auto afterProgram = lastSaid (instance.run());
    EXPECT_EQ (afterProgram.at ("cutoff"), 3000.0f);
    EXPECT_EQ (afterProgram.at ("rate"), 1.2f);

    const std::string units = "http://lv2plug.in/ns/extensions/units#";
    const std::pair<const char*, std::string> table[] {
        { "x", "" },
        { "y", "" },
        { "orbit", "" },
        { "rate", units + "hz" },
        { "cutoff", units + "hz" },
        { "attack", units + "s" },
        { "decay", units + "s" },
        { "sustain", "" },
        { "release", units + "s" },
        { "drive", "" },
        { "volume", units + "db" },
    };
    const auto unitPredicate = world.uri ((units + "unit").c_str());
    for (const auto& [id, expected] : table)
    {
        const auto property = world.uri (propertyUri (id).c_str());
        Node unit (lilv_world_get (world.world, property.get(), unitPredicate.get(), nullptr));
        EXPECT_EQ (unit != nullptr ? std::string (lilv_node_as_uri (unit.get())) : std::string(), expected) << id;
    }
}
