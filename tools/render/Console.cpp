/*
 * Prints each line to its stream at once, flushed. After keepLines, every later line is collected
 * in a list that takeLines hands over and empties; nothing switches printing back on.
 */
#include "tools/render/Console.h"

#include <cstdio>

namespace render::console
{
namespace
{
bool keeping = false;
juce::StringArray kept;

void emit (const juce::String& line, FILE* stream)
{
    if (keeping)
    {
        kept.add (line);
        return;
    }
    std::fprintf (stream, "%s\n", line.toRawUTF8());
    std::fflush (stream);
}
} // namespace

void out (const juce::String& line) { emit (line, stdout); }

void error (const juce::String& line) { emit ("rorora-render: " + line, stderr); }

void keepLines() { keeping = true; }

juce::StringArray takeLines()
{
    auto lines = std::move (kept);
    kept.clear();
    return lines;
}
} // namespace render::console
