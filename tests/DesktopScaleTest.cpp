// The desktop's scale as an XSETTINGS manager publishes it, read from the
// property's bytes in either byte order.
#include "lib/ui/DesktopScale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qir::ui;

namespace
{
// Writes the _XSETTINGS_SETTINGS property as a manager does.
class SettingsWriter
{
public:
    // bigEndian picks the byte order of every multi-byte field, both in the 12-byte header that
    // bytes() writes and in each setting put into the body.
    explicit SettingsWriter (bool bigEndianToUse) : bigEndian (bigEndianToUse) {}

    // Type 0 setting: the header, then the value as four bytes, so a negative value keeps its
    // two's-complement bits through the cast.
    SettingsWriter& integer (const std::string& name, int32_t value)
    {
        head (0, name);
        put (static_cast<uint32_t> (value), 4);
        return *this;
    }

    // Type 1 setting: a four-byte length, then the text padded with zeros to a multiple of four.
    SettingsWriter& string (const std::string& name, const std::string& value)
    {
        head (1, name);
        put (static_cast<uint32_t> (value.size()), 4);
        text (value);
        return *this;
    }

    // Type 2 setting: four 16-bit channels of 0x8000, eight bytes in all, so the body stays
    // four-byte aligned for whatever follows.
    SettingsWriter& colour (const std::string& name)
    {
        head (2, name);
        for (int i = 0; i < 4; ++i)
            put (0x8000, 2);
        return *this;
    }

    // The property starts with a byte-order byte (1 for MSB first), three zero bytes, a serial and
    // the setting count, so the first setting's type byte sits at offset 12.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out { static_cast<uint8_t> (bigEndian ? 1 : 0), 0, 0, 0 };
        // The shift counts down from 24 when MSB first: a count of 6 comes out 00 00 00 06, and
        // LSB first 06 00 00 00.
        const auto append = [&] (uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back (static_cast<uint8_t> (v >> (bigEndian ? 24 - 8 * i : 8 * i)));
        };
        append (7); // serial
        append (count);
        out.insert (out.end(), body.begin(), body.end());
        return out;
    }

private:
    // Each setting starts here and bumps the count once: type byte, a zero byte, a two-byte name
    // length, the padded name and a four-byte serial.
    void head (uint8_t type, const std::string& name)
    {
        ++count;
        body.push_back (type);
        body.push_back (0);
        put (static_cast<uint32_t> (name.size()), 2);
        text (name);
        put (3, 4); // last-change serial
    }

    // Writes the low `bytes` bytes of v; MSB first with bytes = 2 shifts by 8 and then 0, LSB
    // first by 0 and then 8.
    void put (uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            body.push_back (static_cast<uint8_t> (v >> (bigEndian ? 8 * (bytes - 1 - i) : 8 * i)));
    }

    void text (const std::string& s)
    {
        body.insert (body.end(), s.begin(), s.end());
        // Pads to the next multiple of four: "Xft/DPI" (7) gains 1 zero, "Net/ThemeName" (13)
        // gains 3, and "Cantarell 11" (12) gains none because of the outer % 4.
        body.resize (body.size() + (4 - s.size() % 4) % 4, 0);
    }

    // Applied to the header and to every field of the body.
    bool bigEndian;
    // Number of settings written, placed in the header by bytes().
    uint32_t count = 0;
    // The settings as written so far, without the 12-byte header.
    std::vector<uint8_t> body;
};
} // namespace

TEST (DesktopScale, ReadsTheScaleSettingsAmongOthersInEitherByteOrder)
{
    // The same settings in both orders, so the parser must honour the first byte rather than
    // assume the host's order.
    for (const bool bigEndian : { false, true })
    {
        SCOPED_TRACE (bigEndian ? "MSB first" : "LSB first");
        // Names of odd lengths, strings and colours before and between the two.
        const auto bytes = SettingsWriter (bigEndian)
                               .string ("Net/ThemeName", "Adwaita")
                               .integer ("Gdk/WindowScalingFactor", 2)
                               .colour ("Gtk/Colour")
                               .integer ("Net/DoubleClickTime", 400)
                               .integer ("Xft/DPI", 147456)
                               .string ("Gtk/FontName", "Cantarell 11")
                               .bytes();
        const auto settings = parseXSettings (bytes.data(), bytes.size());
        ASSERT_TRUE (settings.has_value());
        EXPECT_EQ (settings->windowScalingFactor, 2);
        EXPECT_EQ (settings->xftDpi, 147456);

        // Cut anywhere, the bytes give nothing rather than half the settings.
        for (size_t length = 0; length < bytes.size(); ++length)
            EXPECT_FALSE (parseXSettings (bytes.data(), length).has_value()) << "cut at " << length;
    }

    // A property with no scale settings still parses, with both fields left empty.
    const auto none = SettingsWriter (false).string ("Net/ThemeName", "Adwaita").bytes();
    const auto settings = parseXSettings (none.data(), none.size());
    ASSERT_TRUE (settings.has_value());
    EXPECT_FALSE (settings->windowScalingFactor.has_value());
    EXPECT_FALSE (settings->xftDpi.has_value());

    // An unknown byte order or setting type.
    auto bad = SettingsWriter (false).integer ("Xft/DPI", 98304).bytes();
    // 2 is neither of the two byte-order values the writer uses, so the whole property is refused.
    bad[0] = 2;
    EXPECT_FALSE (parseXSettings (bad.data(), bad.size()).has_value());
    bad[0] = 0;
    // Offset 12 is the type byte of the only setting; 3 is none of the types 0 to 2 written above.
    bad[12] = 3;
    EXPECT_FALSE (parseXSettings (bad.data(), bad.size()).has_value());
}

TEST (DesktopScale, OneScaleFromWindowScalingAndDpi)
{
    struct Case
    {
        const char* desktop;
        std::optional<int32_t> windowScaling, dpi;
        double scale;
    };
    // Xft/DPI counts 1024ths of a dot per inch; the expected scales take 96 dpi as 1, 144 * 1024
    // as 1.5, and a window factor of 2 as 2 even when the DPI stays at 96.
    const Case cases[] {
        { "no settings", {}, {}, 1.0 },
        { "96 dpi", {}, 96 * 1024, 1.0 },
        { "a monitor's measured 98 dpi", 1, 98 * 1024, 1.0 },
        { "fractional through the DPI", 1, 144 * 1024, 1.5 },
        { "120 dpi", {}, 120 * 1024, 1.25 },
        { "whole windows at 2, DPI raised with them", 2, 192 * 1024, 2.0 },
        { "whole windows at 2, DPI left at 96", 2, 96 * 1024, 2.0 },
        { "whole windows at 2, no DPI", 2, {}, 2.0 },
        { "2 with larger text", 2, 288 * 1024, 3.0 },
        { "a small DPI does not shrink", {}, 72 * 1024, 1.0 },
        { "nonsense values", 0, -1, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (desktopScale ({ c.windowScaling, c.dpi }), c.scale) << c.desktop;
}

// GTK's GDK_SCALE, as a host started with it sizes its windows.
TEST (DesktopScale, GdkScaleIsAWholeNumberOrNothing)
{
    // Only a positive whole number counts; fractions, signs, trailing text, zero and a number too
    // large for 32 bits all give 1.
    const std::pair<const char*, double> cases[] {
        { nullptr, 1.0 }, { "", 1.0 },    { "1", 1.0 },  { "2", 2.0 },  { "3", 3.0 },
        { "0", 1.0 },     { "1.5", 1.0 }, { "-2", 1.0 }, { "2x", 1.0 }, { "99999999999", 1.0 },
    };
    for (const auto& [text, scale] : cases)
        EXPECT_DOUBLE_EQ (gdkScale (text), scale) << (text != nullptr ? text : "unset");
}

TEST (DesktopScale, GdkDpiScaleIsAPlainPositiveNumber)
{
    // A positive decimal, a leading dot allowed; a comma, an exponent, a second dot, zero or a
    // negative value give 1.
    const std::pair<const char*, double> cases[] {
        { nullptr, 1.0 }, { "", 1.0 },   { "0.5", 0.5 }, { "1.25", 1.25 }, { "2", 2.0 }, { ".75", 0.75 },  { "0", 1.0 },
        { "0.0", 1.0 },   { "-1", 1.0 }, { "1,5", 1.0 }, { "x", 1.0 },     { ".", 1.0 }, { "1.2.3", 1.0 }, { "1e3", 1.0 },
    };
    for (const auto& [text, scale] : cases)
        EXPECT_DOUBLE_EQ (gdkDpiScale (text), scale) << (text != nullptr ? text : "unset");
}

// A GTK host's scales, as GTK takes them from its variables and the desktop:
// the window scale GTK enlarges sizes by, and the one scale the UI draws at.
TEST (DesktopScale, GtkScaleFromItsVariablesAndTheDesktop)
{
    struct Case
    {
        const char* session;
        std::optional<int32_t> windowScaling, dpi;
        const char *gdkScaleVariable, *gdkDpiScaleVariable;
        double window, drawn;
    };
    // window is the factor GTK enlarges sizes by; drawn is the single scale the UI draws at, which
    // the cases never let fall below 1 or multiply to GDK_SCALE times the DPI's scale.
    const Case cases[] {
        { "nothing set", {}, {}, nullptr, nullptr, 1.0, 1.0 },
        { "GDK_SCALE=2", {}, {}, "2", nullptr, 2.0, 2.0 },
        { "Xft/DPI 192 alone", {}, 192 * 1024, nullptr, nullptr, 1.0, 2.0 },
        { "Xft/DPI 144 alone", {}, 144 * 1024, nullptr, nullptr, 1.0, 1.5 },
        { "a desktop at 2 (both raised)", 2, 192 * 1024, nullptr, nullptr, 2.0, 2.0 },
        { "GDK_SCALE=2 on a desktop whose DPI is raised: not 4", {}, 192 * 1024, "2", nullptr, 2.0, 2.0 },
        { "GDK_SCALE=2 and GDK_DPI_SCALE=0.5 at 192 dpi", {}, 192 * 1024, "2", "0.5", 2.0, 2.0 },
        { "GDK_SCALE=1 overrides the desktop's window scale", 2, 96 * 1024, "1", nullptr, 1.0, 1.0 },
        { "GDK_SCALE=1 keeps the desktop's DPI", 2, 192 * 1024, "1", nullptr, 1.0, 2.0 },
        { "GDK_DPI_SCALE=0.75 at 192 dpi", {}, 192 * 1024, nullptr, "0.75", 1.0, 1.5 },
        { "GDK_DPI_SCALE=1.5 at 96 dpi", {}, 96 * 1024, nullptr, "1.5", 1.0, 1.5 },
        { "GDK_DPI_SCALE=1.5 with no DPI: GTK scales none", {}, {}, nullptr, "1.5", 1.0, 1.0 },
        { "GDK_DPI_SCALE=0.5 never below 1", {}, 96 * 1024, nullptr, "0.5", 1.0, 1.0 },
        { "GDK_SCALE=3 with larger text still 3", {}, 240 * 1024, "3", nullptr, 3.0, 3.0 },
        { "an unreadable GDK_SCALE is GTK's 1", 2, {}, "abc", nullptr, 1.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        // The settings go in as windowScaling then dpi, with each variable's text, null meaning
        // unset.
        const auto scale = gtkScale ({ c.windowScaling, c.dpi }, c.gdkScaleVariable, c.gdkDpiScaleVariable);
        EXPECT_DOUBLE_EQ (scale.window, c.window) << c.session;
        EXPECT_DOUBLE_EQ (scale.drawn, c.drawn) << c.session;
    }
}
