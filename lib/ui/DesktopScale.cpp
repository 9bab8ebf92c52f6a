/*
 * Parses the bytes of the XSETTINGS property into the two settings that set a scale, then turns
 * those settings and GTK's environment variables into scale factors. A small cursor class walks
 * the bytes, reading numbers in the byte order named by the first byte, and refuses any read past
 * the end. The parser drops names it does not use, and gives up on the whole property when it is
 * truncated or holds a type it cannot size. The scale functions round DPI-based scales to quarters
 * and fall back to 1 for missing or malformed input.
 */
#include "lib/ui/DesktopScale.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace qir::ui
{
namespace
{
// The property's layout: a byte-order byte, 3 unused, a serial and a count,
// then per setting its type, name, last-change serial and value, each part
// padded to 4 bytes, in the byte order the manager chose.
class Reader
{
public:
    Reader (const uint8_t* d, size_t n) : data (d), size (n) {}

    bool readByteOrder()
    {
        // Only 0 (little-endian) and 1 (big-endian) are accepted; anything else means the layout
        // cannot be trusted.
        if (size < 1 || data[0] > 1)
            return false;
        bigEndian = data[0] == 1;
        return skip (4);
    }

    bool skip (size_t n)
    {
        // Written as a subtraction because offset never passes size, so the check cannot overflow
        // the way offset + n could.
        if (n > size - offset)
            return false;
        offset += n;
        return true;
    }

    std::optional<uint32_t> read (size_t bytes)
    {
        if (bytes > size - offset)
            return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < bytes; ++i)
        {
            // Bytes are gathered most significant first, so little-endian input is walked from its
            // last byte: 02 01 read as 2 bytes gives 0x0102.
            const uint32_t b = data[offset + (bigEndian ? i : bytes - 1 - i)];
            value = (value << 8) | b;
        }
        offset += bytes;
        return value;
    }

    std::optional<std::string_view> readName (size_t length)
    {
        if (length > size - offset)
            return std::nullopt;
        const std::string_view name (reinterpret_cast<const char*> (data + offset), length);
        offset += length;
        return skip (padding (length)) ? std::optional (name) : std::nullopt;
    }

    // Bytes that bring a length up to a multiple of 4: 5 gives 3, 4 gives 0.
    static size_t padding (size_t length) { return (4 - length % 4) % 4; }

private:
    const uint8_t* data;
    size_t size, offset = 0;
    bool bigEndian = false;
};
} // namespace

std::optional<DesktopSettings> parseXSettings (const uint8_t* data, size_t size)
{
    if (data == nullptr)
        return std::nullopt;
    Reader in (data, size);
    if (! in.readByteOrder() || ! in.skip (4))
        return std::nullopt;
    const auto count = in.read (4);
    if (! count)
        return std::nullopt;

    enum : uint32_t { integer = 0, string = 1, colour = 2 };
    DesktopSettings settings;
    // A huge count cannot loop past the data: the first read that runs out of bytes returns
    // nothing.
    for (uint32_t i = 0; i < *count; ++i)
    {
        const auto type = in.read (1);
        if (! type || ! in.skip (1))
            return std::nullopt;
        const auto nameLength = in.read (2);
        if (! nameLength)
            return std::nullopt;
        const auto name = in.readName (*nameLength);
        if (! name || ! in.skip (4)) // the setting's last-change serial
            return std::nullopt;

        if (*type == integer)
        {
            const auto value = in.read (4);
            if (! value)
                return std::nullopt;
            const auto signedValue = static_cast<int32_t> (*value);
            // Unknown names are still read so that the cursor reaches the next setting; a repeated
            // name keeps its last value.
            if (*name == "Gdk/WindowScalingFactor")
                settings.windowScalingFactor = signedValue;
            else if (*name == "Xft/DPI")
                settings.xftDpi = signedValue;
        }
        else if (*type == string)
        {
            const auto length = in.read (4);
            // String values are not used, but their length and padding must be skipped to stay
            // aligned.
            if (! length || ! in.skip (*length) || ! in.skip (Reader::padding (*length)))
                return std::nullopt;
        }
        else if (*type == colour)
        {
            if (! in.skip (8))
                return std::nullopt;
        }
        else
            return std::nullopt;
    }
    return settings;
}

namespace
{
// 144 dpi is 1.5; to the nearest quarter, so that a monitor's measured 98 dpi is 1.
double scaleOfDpi (double dpi) { return std::round (dpi / 96.0 * 4.0) / 4.0; }
} // namespace

double desktopScale (const DesktopSettings& settings)
{
    double scale = 1.0;
    if (settings.windowScalingFactor && *settings.windowScalingFactor > 0)
        scale = *settings.windowScalingFactor;
    // GNOME's factor 2 with Xft/DPI 196608 (192 dpi) gives 2 from both, and the maximum keeps it
    // at 2 instead of 4.
    if (settings.xftDpi && *settings.xftDpi > 0)
        scale = std::max (scale, scaleOfDpi (*settings.xftDpi / 1024.0));
    return scale;
}

double gdkDpiScale (const char* value)
{
    if (value == nullptr || *value == '\0')
        return 1.0;
    double whole = 0.0, fraction = 0.0, place = 1.0;
    bool point = false, digits = false;
    for (const char* c = value; *c != '\0'; ++c)
    {
        if (*c == '.' && ! point)
            point = true;
        else if (*c >= '0' && *c <= '9' && (whole < 1000.0 || point))
        {
            digits = true;
            if (point)
                fraction += (*c - '0') * (place /= 10.0);
            else
                whole = whole * 10.0 + (*c - '0');
        }
        else
            return 1.0;
    }
    const double scale = whole + fraction;
    return digits && scale > 0.0 ? scale : 1.0;
}

GtkScale gtkScale (const DesktopSettings& settings, const char* gdkScaleVariable, const char* gdkDpiScaleVariable)
{
    GtkScale scale;
    // A set GDK_SCALE wins even when it is invalid, in which case it gives 1 and the desktop's
    // factor is not used.
    if (gdkScaleVariable != nullptr && *gdkScaleVariable != '\0')
        scale.window = gdkScale (gdkScaleVariable);
    else if (settings.windowScalingFactor && *settings.windowScalingFactor > 1)
        scale.window = *settings.windowScalingFactor;

    double text = 1.0;
    if (settings.xftDpi && *settings.xftDpi > 0)
        text = scaleOfDpi (*settings.xftDpi / 1024.0 * gdkDpiScale (gdkDpiScaleVariable));
    scale.drawn = std::max ({ 1.0, scale.window, text });
    return scale;
}

double gdkScale (const char* value)
{
    if (value == nullptr)
        return 1.0;
    int scale = 0;
    for (const char* c = value; *c != '\0'; ++c)
    {
        // The test runs before the next digit is appended, so scale stays at most 649: "65" is
        // kept, but "650" gives 1.
        if (*c < '0' || *c > '9' || scale > 64)
            return 1.0;
        scale = scale * 10 + (*c - '0');
    }
    return scale >= 1 ? static_cast<double> (scale) : 1.0;
}
} // namespace qir::ui
