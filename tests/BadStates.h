/*
 * Test data for loading saved states: each case pairs the bytes a host or damaged project might
 * hand over with the outcome the plug-in must reach, either every parameter unchanged or a listed
 * set of values with the rest unchanged. The small builders (treeBytes, paramChild, stateWith)
 * serialise hand-made ValueTrees with JUCE's own writer, while deeplyNested and madeUpChildCount
 * write raw stream bytes that the writer would never produce. badStates collects everything into
 * one list that callers run through the processor and every plug-in format.
 */
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

// Saved states a host or a damaged project might hand over, with what the
// plug-in must make of each; run through the processor and every format.
namespace testing_support
{
// Serialises a tree with JUCE's binary ValueTree writer; passing false makes the stream write from
// the start of the empty block rather than append.
inline juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    tree.writeToStream (stream);
    // Flushing makes the block hold exactly the bytes written before it leaves the function.
    stream.flush();
    return block;
}

// The value is a var, so a case can store a string, a NaN, an infinity or a number of any size
// where the plug-in expects a float.
inline juce::ValueTree paramChild (const juce::String& id, const juce::var& value)
{
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", id, nullptr);
    child.setProperty ("value", value, nullptr);
    return child;
}

// The root type is a parameter so one case can build a well-formed state under a root other than
// PARAMETERS.
inline juce::MemoryBlock stateWith (std::initializer_list<juce::ValueTree> children, const char* rootType = "PARAMETERS")
{
    juce::ValueTree root (rootType);
    for (const auto& child : children)
        root.appendChild (child, nullptr);
    return treeBytes (root);
}

// A property holding arrays nested a million deep: JUCE's reader recurses once per level.
inline juce::MemoryBlock deeplyNested()
{
    juce::MemoryOutputStream out;
    // Eleven bytes is the ten characters plus the string's terminating null, as the tree format
    // stores type names; likewise two bytes for "v" below.
    out.write ("PARAMETERS", 11);
    // One property follows, named "v", whose value is the nested chain.
    out.writeCompressedInt (1);
    out.write ("v", 2);
    for (int i = 0; i < 1000000; ++i)
        for (int byte : { 1, 2, 7, 1, 1 }) // value of 2 bytes: array marker, one element
            out.writeByte (static_cast<char> (byte));
    return out.getMemoryBlock();
}

// A header claiming two billion children, with none following.
inline juce::MemoryBlock madeUpChildCount()
{
    juce::MemoryOutputStream out;
    out.write ("PARAMETERS", 11);
    // Zero properties, then the child count the comment above describes, and the stream ends.
    out.writeCompressedInt (0);
    out.writeCompressedInt (0x7fffffff);
    return out.getMemoryBlock();
}

// One case: `name` labels it in test output, and exactly one of `unchanged` or a non-empty
// `expect` gives the outcome.
struct BadState
{
    const char* name;
    juce::MemoryBlock bytes;
    bool unchanged;                      // every parameter keeps its value
    std::map<std::string, float> expect; // or these values, the rest unchanged
};

// `good` is a complete state, cut short for the truncation cases.
inline std::vector<BadState> badStates (const juce::MemoryBlock& good)
{
    // A fixed seed makes the random-byte cases identical on every run.
    juce::Random random (1234);
    auto randomBytes = [&random] (size_t size) {
        juce::MemoryBlock block (size);
        for (size_t i = 0; i < size; ++i)
            block[i] = static_cast<char> (random.nextInt (256));
        return block;
    };
    // Copies the first `size` bytes of the good state, so `good` must be longer than the largest
    // fixed cut, 11 bytes.
    auto truncated = [&good] (size_t size) { return juce::MemoryBlock (good.getData(), size); };

    const double huge = 1e300, inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<BadState> cases;
    cases.push_back ({ "zero bytes", {}, true, {} });
    cases.push_back ({ "one zero byte", juce::MemoryBlock (1, true), true, {} });
    // Two fixed cuts near the start and three relative to the good state's length, down to one
    // byte short.
    for (size_t size : { size_t (5), size_t (11), good.getSize() / 3, good.getSize() / 2, good.getSize() - 1 })
        cases.push_back ({ "truncated state", truncated (size), true, {} });
    // Three sizes times twenty rounds gives sixty blocks of noise, all of which must leave every
    // parameter alone.
    for (size_t size : { size_t (3), size_t (64), size_t (4096) })
        for (int round = 0; round < 20; ++round)
            cases.push_back ({ "random bytes", randomBytes (size), true, {} });
    // A foreign root type is still read: its cutoff of 700 loads.
    cases.push_back (
        { "foreign root type", stateWith ({ paramChild ("cutoff", 700.0) }, "SOMETHING_ELSE"), false, { { "cutoff", 700.0f } } });
    cases.push_back (
        { "ids that are not strings",
          stateWith ({ paramChild ("x", 0.9).setProperty ("id", nan, nullptr), paramChild ("y", 0.9).setProperty ("id", 7, nullptr) }),
          true,
          {} });
    cases.push_back ({ "unknown ids only", stateWith ({ paramChild ("nope", 1.0), paramChild ("", 2.0) }), true, {} });
    cases.push_back (
        { "duplicate id, the last wins", stateWith ({ paramChild ("x", 0.9), paramChild ("x", 0.1) }), false, { { "x", 0.1f } } });
    // A non-numeric string loads as 0 for x, while a numeric string is parsed, giving 0.75.
    cases.push_back ({ "string value", stateWith ({ paramChild ("x", "not a number") }), false, { { "x", 0.0f } } });
    cases.push_back ({ "numeric string", stateWith ({ paramChild ("x", "0.75") }), false, { { "x", 0.75f } } });
    // Out-of-range values are clamped to the ends of each parameter's range, here cutoff's top and
    // volume's bottom.
    cases.push_back ({ "huge",
                       stateWith ({ paramChild ("cutoff", huge), paramChild ("volume", -huge) }),
                       false,
                       { { "cutoff", 20000.0f }, { "volume", -60.0f } } });
    cases.push_back ({ "infinities",
                       stateWith ({ paramChild ("rate", inf), paramChild ("decay", -inf) }),
                       false,
                       { { "rate", 8.0f }, { "decay", 0.001f } } });
    // NaN is not clamped like a number but always takes the range's minimum, as these three
    // expectations show.
    cases.push_back ({ "nan takes the minimum",
                       stateWith ({ paramChild ("drive", nan), paramChild ("volume", nan), paramChild ("cutoff", nan) }),
                       false,
                       { { "drive", 0.0f }, { "volume", -60.0f }, { "cutoff", 20.0f } } });
    cases.push_back ({ "nested far too deep", deeplyNested(), true, {} });
    cases.push_back ({ "made-up child count", madeUpChildCount(), true, {} });
    // An entry with an id but no value resets orbit to its default, 0.4.
    cases.push_back ({ "entry without value takes the default",
                       stateWith ({ juce::ValueTree ("PARAM").setProperty ("id", "orbit", nullptr) }),
                       false,
                       { { "orbit", 0.4f } } });

    // A later release's state: the values this one can read load, every
    // other value keeps what it had, where an unversioned state's entry would
    // take the default or the minimum.
    const auto newer = [] (const juce::var& version, std::initializer_list<juce::ValueTree> children) {
        juce::ValueTree root ("PARAMETERS");
        root.setProperty ("formatVersion", version, nullptr);
        root.setProperty ("tuning", "just", nullptr);
        for (const auto& child : children)
            root.appendChild (child, nullptr);
        return treeBytes (root);
    };
    // Under version 99 only cutoff and volume change: shimmer is unknown, the string "0.75", the
    // missing value, NaN and infinity are all skipped rather than reset, and the LFO child is
    // ignored despite its volume id.
    cases.push_back (
        { "newer version: known numbers load, nothing else resets",
          newer (99, { paramChild ("cutoff", 700.0), paramChild ("shimmer", 0.5), paramChild ("x", "0.75"),
                       juce::ValueTree ("PARAM").setProperty ("id", "orbit", nullptr), paramChild ("drive", nan), paramChild ("rate", inf),
                       juce::ValueTree ("LFO").setProperty ("id", "volume", nullptr), paramChild ("volume", 3) }),
          false,
          { { "cutoff", 700.0f }, { "volume", 3.0f } } });
    cases.push_back ({ "newer version: nothing readable", newer (2, { paramChild ("x", "left") }), true, {} });
    // A version that is not a number rejects the whole state, not just its entries.
    cases.push_back ({ "version that is no number", newer ("two", { paramChild ("sustain", juce::var()) }), true, {} });
    // A negative version behaves like a newer one here: orbit's string keeps its value and only
    // y's plain number loads.
    cases.push_back ({ "negative version", newer (-1, { paramChild ("orbit", "wide"), paramChild ("y", 0.9) }), false, { { "y", 0.9f } } });

    return cases;
}
} // namespace testing_support
