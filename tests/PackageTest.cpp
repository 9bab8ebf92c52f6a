// The Debian package as dpkg sees it, and the man page it carries.

#include "ChildRun.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace
{
// Collects the distinct long options in text, such as man-page roff or help output. The replace
// turns roff's escaped "\-" into a plain hyphen first. The pattern needs at least two lowercase
// letters after "--", and the set drops duplicates.
std::set<std::string> longOptionsIn (const juce::String& text)
{
    std::set<std::string> options;
    const auto plain = text.replace ("\\-", "-").toStdString();
    const std::regex option ("--[a-z][a-z-]*[a-z]");
    for (auto it = std::sregex_iterator (plain.begin(), plain.end(), option); it != std::sregex_iterator(); ++it)
        options.insert (it->str());
    return options;
}

// Joins the items with spaces in the set's sorted order, so two equal sets give equal strings and
// a mismatch prints both lists readably.
juce::String joined (const std::set<std::string>& items)
{
    juce::StringArray names;
    for (const auto& item : items)
        names.add (item);
    return names.joinIntoString (" ");
}
} // namespace

#ifdef RORORA_RENDER_TOOL
// The man page and --help name the same options, so neither falls behind.
TEST (Package, ManPageNamesEveryOptionOfHelpAndNoOther)
{
    const auto help = testing_support::runChild ({ RORORA_RENDER_TOOL, "--help" });
    ASSERT_EQ (help.exitCode, 0) << help.output;
    const auto page = juce::File (RORORA_SOURCE_DIR).getChildFile ("packaging/man/rorora-render.1").loadFileAsString();
    ASSERT_TRUE (page.isNotEmpty());

    const auto inHelp = longOptionsIn (help.output);
    const auto inPage = longOptionsIn (page);
    // More than 15 options guards against the pattern silently matching little or nothing in both
    // texts.
    EXPECT_GT (inHelp.size(), 15u) << joined (inHelp);
    EXPECT_EQ (joined (inPage), joined (inHelp));
}
#endif

// The licence at the root is the one the package's copyright file gives
// for the program: GPL-3, which linking JUCE under its GPL terms requires.
TEST (Package, LicenceIsTheGplThatTheCopyrightFileNames)
{
    const juce::File root (RORORA_SOURCE_DIR);
    const auto licence = root.getChildFile ("LICENSE").loadFileAsString();
    const auto copyright = root.getChildFile ("packaging/copyright").loadFileAsString();

    EXPECT_TRUE (licence.trimStart().startsWith ("GNU GENERAL PUBLIC LICENSE")) << licence.substring (0, 200);
    EXPECT_TRUE (licence.contains ("Version 3, 29 June 2007")) << licence.substring (0, 200);
    const auto program = copyright.fromFirstOccurrenceOf ("\nFiles: *\n", false, false).upToFirstOccurrenceOf ("\n\n", false, false);
    EXPECT_TRUE (program.contains ("\nLicense: GPL-3")) << program;

    // Debian's copy is the canonical text; where it is installed, ours is that text.
    const juce::File debians ("/usr/share/common-licenses/GPL-3");
    // The byte-for-byte comparison runs only on systems that have this file.
    if (debians.existsAsFile())
    {
        EXPECT_TRUE (licence == debians.loadFileAsString()) << "LICENSE differs from " << debians.getFullPathName();
    }
}

#ifdef RORORA_LV2_BUNDLE
namespace
{
// Returns the first matching package found directly in the test output folder, or an empty File
// when there is none. Callers treat an empty File as "not built".
juce::File builtPackage()
{
    const auto found = juce::File (RORORA_TEST_OUTPUT_DIR).findChildFiles (juce::File::findFiles, false, "qir-rorora_*.deb");
    return found.isEmpty() ? juce::File() : found.getFirst();
}

// The names of a built bundle's files, as dpkg-deb lists them once installed.
juce::StringArray bundleEntries (const juce::File& bundle, const juce::String& installedFolder)
{
    // Walks the bundle recursively and prefixes each relative path with
    // "./usr/lib/<installedFolder>/<bundle name>/", which is the form the listing below uses.
    juce::StringArray entries;
    for (const auto& file : bundle.findChildFiles (juce::File::findFiles, true, "*"))
        entries.add ("./usr/lib/" + installedFolder + "/" + bundle.getFileName() + "/" + file.getRelativePathFrom (bundle));
    return entries;
}
} // namespace

// Made by tools/package.sh, not by the build: checked when it is there.
TEST (Package, DebInstallsBundlesAppsAndDocsUnderUsrWithComputedDepends)
{
    const auto deb = builtPackage();
    if (deb == juce::File())
        GTEST_SKIP() << "no qir-rorora_*.deb in " << RORORA_TEST_OUTPUT_DIR << " (tools/package.sh makes it)";

    const auto listing = testing_support::runChild ({ "dpkg-deb", "--contents", deb.getFullPathName() });
    ASSERT_EQ (listing.exitCode, 0) << listing.output;
    // "-rw-r--r-- root/root   1234 2026-12-13 12:00 ./usr/bin/x": mode, owner and path.
    juce::StringArray paths;
    std::map<juce::String, juce::String> modes;
    // Each listing line splits into mode and path. Only lines starting with "-", meaning regular
    // files, are recorded, while every line, directories included, must be owned by root/root.
    for (const auto& line : juce::StringArray::fromLines (listing.output))
    {
        if (line.isEmpty())
            continue;
        // The top-level "./" entry has nothing after " ./", so its path is empty, and the /usr
        // check below allows that.
        const auto path = line.fromFirstOccurrenceOf (" ./", false, false);
        if (line.startsWith ("-"))
        {
            paths.add ("./" + path);
            modes["./" + path] = line.substring (0, 10);
        }
        EXPECT_TRUE (line.contains (" root/root ")) << line;
        EXPECT_TRUE (path.isEmpty() || path.startsWith ("usr/")) << "outside /usr: " << line;
    }

    struct Expected
    {
        juce::String path;
        const char* mode;
    };
    const Expected expected[] {
        { "./usr/bin/qir-rorora", "-rwxr-xr-x" },
        { "./usr/bin/rorora-render", "-rwxr-xr-x" },
        { "./usr/share/man/man1/qir-rorora.1.gz", "-rw-r--r--" },
        { "./usr/share/man/man1/rorora-render.1.gz", "-rw-r--r--" },
        { "./usr/share/applications/qir-rorora.desktop", "-rw-r--r--" },
        { "./usr/share/icons/hicolor/scalable/apps/qir-rorora.svg", "-rw-r--r--" },
        { "./usr/share/doc/qir-rorora/copyright", "-rw-r--r--" },
        { "./usr/share/doc/qir-rorora/changelog.gz", "-rw-r--r--" },
    };
    // std::map::operator[] inserts an empty mode for a missing path, so a file absent from the
    // package fails here as a mode mismatch.
    for (const auto& e : expected)
        EXPECT_EQ (modes[e.path], e.mode) << e.path << "\n" << listing.output;

    // Each bundle whole, as built, and nothing in it executable.
    auto bundles = bundleEntries (juce::File (RORORA_VST3_BUNDLE), "vst3");
    bundles.addArray (bundleEntries (juce::File (RORORA_LV2_BUNDLE), "lv2"));
    EXPECT_GE (bundles.size(), 5) << bundles.joinIntoString ("\n");
    for (const auto& entry : bundles)
        EXPECT_EQ (modes[entry], "-rw-r--r--") << entry << "\n" << listing.output;
    // The count of regular files must equal the bundle files plus the eight listed above, so the
    // package holds no stray files.
    EXPECT_EQ (paths.size(), bundles.size() + static_cast<int> (std::size (expected))) << listing.output;

    const auto control = testing_support::runChild ({ "dpkg-deb", "--field", deb.getFullPathName() });
    ASSERT_EQ (control.exitCode, 0) << control.output;
    // The host's dpkg architecture, used both for the Architecture field and the expected package
    // file name.
    const auto architecture = testing_support::runChild ({ "dpkg", "--print-architecture" }).output.trim();
    for (const auto& field : { "Package: qir-rorora\n", "Version: " JucePlugin_VersionString "\n", "Section: sound\n",
                               "Priority: optional\n", "Maintainer: QIR Audio <" })
        EXPECT_TRUE (control.output.contains (field)) << field << "\n" << control.output;
    EXPECT_TRUE (control.output.contains ("Architecture: " + architecture + "\n")) << control.output;

    // One contact wherever the package names one, and no placeholder left unfilled.
    const auto maintainer = control.output.fromFirstOccurrenceOf ("Maintainer: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // Streams one member of the package's data archive to standard output, with filter appended to
    // the shell pipeline (gunzip for the compressed changelog). The package path is passed as $0
    // so the shell receives it as an argument rather than as part of the command text.
    const auto installed = [&deb] (const char* path, const char* filter) {
        return testing_support::runChild (
            { "sh", "-c", juce::String ("dpkg-deb --fsys-tarfile \"$0\" | tar -xOf - ") + path + filter, deb.getFullPathName() });
    };
    const auto copyright = installed ("./usr/share/doc/qir-rorora/copyright", "");
    const auto changelog = installed ("./usr/share/doc/qir-rorora/changelog.gz", " | gunzip");
    ASSERT_EQ (copyright.exitCode, 0) << copyright.output;
    ASSERT_EQ (changelog.exitCode, 0) << changelog.output;
    EXPECT_TRUE (maintainer.matchesWildcard ("QIR Audio <*@*>", false)) << maintainer;
    EXPECT_TRUE (copyright.output.contains ("\nUpstream-Contact: " + maintainer + "\n")) << copyright.output;
    // A changelog trailer line is " -- " followed by the maintainer and two spaces before the
    // date, so this matches only a full trailer carrying the same contact.
    EXPECT_TRUE (changelog.output.contains ("\n -- " + maintainer + "  ")) << changelog.output;
    // Leftover "@RORORA_" or "@PROJECT_" text would mean a template was copied without
    // substitution.
    for (const auto* text : { &control.output, &copyright.output, &changelog.output })
        EXPECT_FALSE (text->contains ("@RORORA_") || text->contains ("@PROJECT_")) << *text;
    EXPECT_TRUE (deb.getFileName() == "qir-rorora_" JucePlugin_VersionString "_" + architecture + ".deb") << deb.getFileName();

    // Linked libraries come from dpkg-shlibdeps; the X libraries JUCE opens at run time are named by hand.
    const auto depends = control.output.fromFirstOccurrenceOf ("Depends: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // Names with a trailing space must be followed by more text in the field, so a longer package
    // name that only begins with the same letters does not match.
    for (const char* package : { "libc6 ", "libstdc++6 ", "libasound2 ", "libfreetype6 ", "libx11-6", "libxrandr2" })
        EXPECT_TRUE (depends.contains (package)) << package << " in: " << depends;
}
#endif
