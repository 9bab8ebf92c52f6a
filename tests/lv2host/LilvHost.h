/*
 * Loads one bundle into a lilv world, then instantiates its plug-in and drives it a block at a
 * time from the host side. World owns the LilvWorld and finds plug-ins and presets in it. Instance
 * keeps a reference to that World, so the World must outlive it. UridMap numbers URIs for both the
 * plug-in and the host. Each run forges the queued patch:Set and patch:Get messages into the
 * control port's sequence and gives the notify port an empty chunk. It then runs 512 frames and
 * parses the notify sequence back into Announcements, counting state:StateChanged notices as it
 * goes.
 */
#pragma once

// A bare LV2 host on Debian's lilv, as jalv and Ardour are built: it finds the
// bundle the way they do, instantiates it with the features they pass, feeds
// the control port and reads what the plug-in says on its notify port. No
// JUCE here: what the host sees comes only through the LV2 interfaces.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2host
{
// URIDs are 1-based positions in uris, and a URI keeps its number because entries are only
// appended. For example, mapping atom:Float first gives 1, a new URI then gives 2, and mapping
// atom:Float again finds it and gives 1. The search is linear, and 0 is never handed out.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    // Returns nullptr for 0 or any number that map has not issued.
    const char* unmap (LV2_URID urid) const { return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr; }

    // Both features carry this object as their handle, so it must stay at its address for as long
    // as a plug-in or UI holds them.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<UridMap*> (h)->unmap (urid); } };

private:
    std::vector<std::string> uris;
};

// Lets Node own a LilvNode and release it with lilv_node_free.
struct NodeDeleter
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

// One world over the bundle alone, plus the system's vocabularies.
class World
{
public:
    explicit World (const std::string& bundlePath)
    {
        world = lilv_world_new();
        lilv_world_load_specifications (world);
        lilv_world_load_plugin_classes (world);
        const auto uri = "file://" + bundlePath + (bundlePath.back() == '/' ? "" : "/");
        Node bundle (lilv_new_uri (world, uri.c_str()));
        lilv_world_load_bundle (world, bundle.get());
    }
    ~World() { lilv_world_free (world); }
    World (const World&) = delete;
    World& operator= (const World&) = delete;

    // Returns nullptr when the URI is not in the loaded bundle. The LilvPlugin belongs to the
    // world.
    const LilvPlugin* plugin (const char* uri) const
    {
        Node node (lilv_new_uri (world, uri));
        const auto* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node.get());
        if (found != nullptr)
            lilv_plugin_get_num_ports (found); // lilv reads the plug-in's data files on first use
        return found;
    }

    // The caller owns the returned node.
    Node uri (const char* text) const { return Node (lilv_new_uri (world, text)); }

    // The preset with this label, its data loaded.
    Node presetNamed (const LilvPlugin* plugin, const std::string& label) const
    {
        const auto presetClass = uri (LV2_PRESETS__Preset);
        const auto rdfsLabel = uri ("http://www.w3.org/2000/01/rdf-schema#label");
        // Each related preset's resource is loaded so that its rdfs:label can be read. When
        // several presets share the label, the last one wins. A duplicate is kept because presets
        // is freed before returning, and the Node is empty when nothing matches.
        LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass.get());
        Node found;
        LILV_FOREACH (nodes, i, presets)
        {
            const LilvNode* preset = lilv_nodes_get (presets, i);
            lilv_world_load_resource (world, preset);
            Node name (lilv_world_get (world, preset, rdfsLabel.get(), nullptr));
            if (name != nullptr && label == lilv_node_as_string (name.get()))
                found.reset (lilv_node_duplicate (preset));
        }
        lilv_nodes_free (presets);
        return found;
    }

    LilvWorld* world = nullptr;
};

// A patch:Set the plug-in sent: which property, which value.
struct Announcement
{
    std::string property;
    float value;
};

class Instance
{
public:
    static constexpr int blockSize = 512;
    static constexpr uint32_t notifyCapacity = 16384;

    // The URIDs are mapped before the forge and options use them. If instantiation fails the
    // constructor returns early, leaving ok() false and no port connected. Ports are connected
    // before activation.
    Instance (World& w, const LilvPlugin* p, double sampleRate = 48000.0) : world (w), plugin (p)
    {
        atomFloat = urids.map (LV2_ATOM__Float);
        atomInt = urids.map (LV2_ATOM__Int);
        atomSequence = urids.map (LV2_ATOM__Sequence);
        atomChunk = urids.map (LV2_ATOM__Chunk);
        atomUrid = urids.map (LV2_ATOM__URID);
        atomObject = urids.map (LV2_ATOM__Object);
        atomBlank = urids.map (LV2_ATOM__Blank);
        patchSet = urids.map (LV2_PATCH__Set);
        patchGet = urids.map (LV2_PATCH__Get);
        patchProperty = urids.map (LV2_PATCH__property);
        patchValue = urids.map (LV2_PATCH__value);
        stateChanged = urids.map (LV2_STATE__StateChanged);
        lv2_atom_forge_init (&forge, &urids.mapFeature);

        // Tells the plug-in that blocks run from 1 to 512 frames. The all-zero entry ends the
        // list.
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        // The list is null-terminated because hosts and lilv walk it to its end. hostFeatures
        // hands out this same array.
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;

        connectPorts();
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // Needs both an atom input and an atom output, besides a live instance.
    bool ok() const { return instance != nullptr && controlPort >= 0 && notifyPort >= 0; }

    // What the host writes into the control port for the next block.
    void queueSet (const std::string& propertyUri, float value) { pending.push_back ({ propertyUri, value }); }
    // A patch:Get for every property, or for one.
    void queueGet (const std::string& propertyUri = {}) { pendingGets.push_back (propertyUri); }

    // One block; returns the patch:Set objects the plug-in sent on its notify
    // port, and counts its state:StateChanged notices in stateChanges.
    std::vector<Announcement> run (uint32_t notifyRoom = notifyCapacity - sizeof (LV2_Atom))
    {
        // The control sequence is rebuilt every block, so each queued message is sent exactly
        // once. notify is reset to a Chunk of notifyRoom bytes because the plug-in overwrites it
        // with a sequence. The default 16384 − 8 = 16376 is the room left after the atom header.
        writeControl();
        notify.atom.size = notifyRoom;
        notify.atom.type = atomChunk;
        lilv_instance_run (instance, blockSize);
        return readNotify();
    }

    // A preset or a state, as hosts apply one: between blocks, from the host's thread.
    bool restore (const LilvState* state)
    {
        // Port values in the state are discarded by ignorePortValue, so only the state's
        // properties reach the plug-in.
        if (state == nullptr)
            return false;
        lilv_state_restore (state, instance, ignorePortValue, nullptr, 0, features.data());
        return true;
    }

    LilvState* save()
    {
        // ignoredPortValue reports no port values, so the saved state holds only what the plug-in
        // stores through the state interface.
        return lilv_state_new_from_instance (plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr, nullptr, ignoredPortValue,
                                             nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    }

    UridMap urids;
    int stateChanges = 0; // every state:StateChanged the plug-in has sent
    LV2_URID_Map* map() { return &urids.mapFeature; }
    LV2_Handle handle() const { return lilv_instance_get_handle (instance); }
    const LV2_Feature* const* hostFeatures() const { return features.data(); }

private:
    static void ignorePortValue (const char*, void*, const void*, uint32_t, uint32_t) {}
    // Size 0 and type 0 mark that the port has no value to save.
    static const void* ignoredPortValue (const char*, void*, uint32_t* size, uint32_t* type)
    {
        *size = 0;
        *type = 0;
        return nullptr;
    }

    void connectPorts()
    {
        const auto audioClass = world.uri (LILV_URI_AUDIO_PORT);
        const auto atomClass = world.uri (LILV_URI_ATOM_PORT);
        const auto inputClass = world.uri (LILV_URI_INPUT_PORT);
        const auto controlClass = world.uri (LILV_URI_CONTROL_PORT);

        // Both vectors are indexed by port number, so each port's buffer sits at its own index.
        // Every port gets a 512-sample audio buffer, though only audio ports are connected to one.
        const auto count = lilv_plugin_get_num_ports (plugin);
        controls.assign (count, 0.0f);
        audio.assign (count, std::vector<float> (blockSize, 0.0f));
        for (uint32_t i = 0; i < count; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, inputClass.get());
            if (lilv_port_is_a (plugin, port, audioClass.get()))
                lilv_instance_connect_port (instance, i, audio[i].data());
            else if (lilv_port_is_a (plugin, port, atomClass.get()))
            {
                // An atom input is connected to control and an atom output to notify. If there are
                // several, the last one of each kind takes the buffer and the port number.
                lilv_instance_connect_port (instance, i, isInput ? static_cast<void*> (&control) : static_cast<void*> (&notify));
                (isInput ? controlPort : notifyPort) = static_cast<int> (i);
            }
            else if (lilv_port_is_a (plugin, port, controlClass.get()))
            {
                LilvNode* def = nullptr;
                lilv_port_get_range (plugin, port, &def, nullptr, nullptr);
                // Control ports start at their declared default, or at 0 when none is declared.
                controls[i] = def != nullptr ? lilv_node_as_float (def) : 0.0f;
                lilv_node_free (def);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
        }
    }

    void writeControl()
    {
        // Writes into control's 16384 bytes, the header included, and the sequence uses frame
        // time.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (&control), sizeof (control));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [property, value] : pending)
        {
            LV2_Atom_Forge_Frame object;
            // Every event is stamped at frame 0, with all sets written ahead of all gets.
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, patchSet);
            lv2_atom_forge_key (&forge, patchProperty);
            lv2_atom_forge_urid (&forge, urids.map (property.c_str()));
            lv2_atom_forge_key (&forge, patchValue);
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        for (const auto& property : pendingGets)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, patchGet);
            // An empty property leaves the key out, and a patch:Get without one asks for every
            // property.
            if (! property.empty())
            {
                lv2_atom_forge_key (&forge, patchProperty);
                lv2_atom_forge_urid (&forge, urids.map (property.c_str()));
            }
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        // Queues are emptied only after forging, so anything queued before run is sent in that
        // block.
        pending.clear();
        pendingGets.clear();
    }

    std::vector<Announcement> readNotify()
    {
        std::vector<Announcement> said;
        // If the type is still Chunk, the plug-in wrote nothing this block.
        if (notify.atom.type != atomSequence)
            return said;
        LV2_ATOM_SEQUENCE_FOREACH (&notify.sequence, event)
        {
            if (event->body.type != atomObject && event->body.type != atomBlank)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            // StateChanged is counted before the patch:Set filter, because it arrives as an object
            // of its own type.
            stateChanges += object->body.otype == stateChanged ? 1 : 0;
            if (object->body.otype != patchSet)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);
            // Only a URID property with a float value is kept, and other patch:Set shapes are
            // skipped.
            if (property == nullptr || value == nullptr || property->type != atomUrid || value->type != atomFloat)
                continue;
            const auto* name = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            // A URID the map never issued becomes an empty property name.
            said.push_back ({ name != nullptr ? name : "", reinterpret_cast<const LV2_Atom_Float*> (value)->body });
        }
        return said;
    }

    World& world;
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;
    LV2_Atom_Forge forge {};
    // Cached in the constructor so that run and readNotify can compare types without mapping
    // again.
    LV2_URID atomFloat = 0, atomInt = 0, atomSequence = 0, atomChunk = 0, atomUrid = 0, atomObject = 0, atomBlank = 0;
    LV2_URID patchSet = 0, patchGet = 0, patchProperty = 0, patchValue = 0, stateChanged = 0;

    // options points at these fields, so they must live as long as the instance does.
    int32_t maxBlock = blockSize, minBlock = 1;
    LV2_Options_Option options[3] {};
    LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeature };
    LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::vector<const LV2_Feature*> features;

    // The union lets one 16384-byte buffer be read as a bare atom, as a sequence, or as raw bytes
    // for the forge.
    union
    {
        LV2_Atom atom;
        LV2_Atom_Sequence sequence;
        uint8_t bytes[notifyCapacity];
    } control {}, notify {};
    // A value of -1 means connectPorts found no such port.
    int controlPort = -1, notifyPort = -1;
    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    std::vector<std::pair<std::string, float>> pending;
    std::vector<std::string> pendingGets;
};
} // namespace lv2host
