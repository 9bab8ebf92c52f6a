/*
 * Checks, without building anything, that a block of bytes starts with one whole value tree in
 * JUCE's binary form, and reduces a later layout's saved parameters to what this release reads.
 * Reader keeps a cursor and the count of bytes left, and each step fails rather than read past the
 * end. tree reads a type name, a property count, each property's name and value, then a child
 * count and each child in turn. Only the first tree is walked; bytes after it are never looked at.
 */
#include "plugin/StateFormat.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace StateFormat
{
namespace
{
// Far deeper than any state of ours (two levels), far shallower than the stack allows.
constexpr int maxDepth = 32;

// The type markers JUCE writes in front of each property value.
enum Marker : uint8_t {
    intMarker = 1,
    trueMarker = 2,
    falseMarker = 3,
    doubleMarker = 4,
    stringMarker = 5,
    int64Marker = 6,
    arrayMarker = 7,
    binaryMarker = 8,
    undefinedMarker = 9
};

class Reader
{
public:
    Reader (const uint8_t* start, size_t size) : next (start), remaining (size) {}

    // Depth counts tree levels and, through value, array nesting too, so both kinds of nesting
    // share the one limit.
    bool tree (int depth)
    {
        int numProperties = 0, numChildren = 0;
        if (depth > maxDepth || ! nonEmptyString() || ! count (numProperties))
            return false;

        for (int i = 0; i < numProperties; ++i)
            if (! nonEmptyString() || ! value (depth))
                return false;

        if (! count (numChildren))
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }

private:
    // On failure the cursor stays where it was.
    bool skip (size_t bytes)
    {
        if (bytes > remaining)
            return false;
        next += bytes;
        remaining -= bytes;
        return true;
    }

    // The name must end with a zero byte inside the remaining bytes and have at least one
    // character; "PARAM" followed by its terminator advances six bytes.
    bool nonEmptyString()
    {
        const auto* end = static_cast<const uint8_t*> (std::memchr (next, 0, remaining));
        return end != nullptr && end != next && skip (static_cast<size_t> (end - next) + 1);
    }

    // A size byte gives the number of little-endian bytes (low seven bits) and the sign (top bit).
    // For example, 0x82 followed by 0x10 0x27 gives a magnitude of 0x2710, so the result is
    // -10000. A size of zero gives 0.
    bool compressedInt (int& result)
    {
        if (remaining < 1)
            return false;
        const auto sizeByte = *next;
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || ! skip (1) || remaining < static_cast<size_t> (numBytes))
            return false;

        uint32_t magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= static_cast<uint32_t> (next[i]) << (8 * i);
        // Cannot fail: the bytes were counted above.
        skip (static_cast<size_t> (numBytes));

        // Rejecting magnitudes above the int range also keeps the negation from overflowing.
        if (magnitude > 0x7fffffffu)
            return false;
        result = (sizeByte & 0x80) != 0 ? -static_cast<int> (magnitude) : static_cast<int> (magnitude);
        return true;
    }

    // A count of things that follow: never negative, and each takes at least one byte.
    bool count (int& result) { return compressedInt (result) && result >= 0 && static_cast<size_t> (result) <= remaining; }

    bool value (int depth)
    {
        int numBytes = 0;
        if (depth > maxDepth || ! compressedInt (numBytes))
            return false;
        // A zero or negative length stands for a value with nothing after it, so nothing is read.
        if (numBytes <= 0)
            return true;
        if (remaining < 1)
            return false;

        const auto marker = *next;
        skip (1);
        const auto payload = static_cast<size_t> (numBytes - 1);

        switch (marker)
        {
            // Fixed-size types advance by their own width; true and false carry nothing after the
            // marker.
            case intMarker: return skip (4);
            case int64Marker: return skip (8);
            case doubleMarker: return skip (8);
            case trueMarker:
            case falseMarker: return true;
            case arrayMarker:
            {
                int numElements = 0;
                if (! count (numElements))
                    return false;
                for (int i = 0; i < numElements; ++i)
                    if (! value (depth + 1))
                        return false;
                return true;
            }
            // JUCE skips the declared length for every other marker, undefined included.
            case stringMarker:
            case binaryMarker:
            case undefinedMarker:
            default: return skip (payload);
        }
    }

    const uint8_t* next;
    size_t remaining;
};
} // namespace

// Null data or zero bytes are rejected without reading.
bool holdsCompleteValueTree (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return false;
    return Reader (static_cast<const uint8_t*> (data), size).tree (0);
}
} // namespace StateFormat

namespace StateFormat
{
// With version 1: absent, 0 or 1 load as this release's own; 2, -1, a double or a string count as
// a later layout.
bool isFromNewerVersion (const juce::var& storedVersion)
{
    if (storedVersion.isVoid())
        return false;
    if (! storedVersion.isInt() && ! storedVersion.isInt64())
        return true;
    const auto number = static_cast<juce::int64> (storedVersion);
    return number < 0 || number > version;
}

juce::ValueTree readableEntries (const juce::ValueTree& state, const juce::StringArray& knownIds)
{
    // The copy keeps the root's type but none of its properties, so the stored version is not
    // carried over.
    juce::ValueTree readable (state.getType());
    for (const auto& entry : state)
    {
        const auto& id = entry["id"];
        const auto& value = entry["value"];
        const bool isNumber = value.isInt() || value.isInt64() || value.isDouble();
        // Entries with a bool, string or NaN value, or an ID not in the list, are dropped; kept
        // entries are deep copies.
        if (entry.hasType ("PARAM") && id.isString() && knownIds.contains (id.toString()) && isNumber
            && std::isfinite (static_cast<double> (value)))
            readable.appendChild (entry.createCopy(), nullptr);
    }
    return readable;
}
} // namespace StateFormat
