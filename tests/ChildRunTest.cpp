// How the tests see a child process end: a crash must never read as success.
#include "ChildRun.h"

#include <gtest/gtest.h>

using testing_support::runChild;

TEST (ChildRun, ReportsHowTheChildEnded)
{
    struct Case
    {
        const char* script;
        int exitCode;
        const char* output;
    };
    const Case cases[] {
        { "echo out; echo err >&2", 0, "out\nerr\n" },
        { "exit 3", 3, "" },
        { "kill -SEGV $$", 128 + 11, "" }, // juce::ChildProcess reads this crash as exit 0
        { "kill -ABRT $$", 128 + 6, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        const auto run = runChild ({ "sh", "-c", c.script });
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_EQ (run.output, juce::String (c.output));
    }

    const auto missing = runChild ({ "/nonexistent/rorora-no-such-tool" });
    EXPECT_EQ (missing.exitCode, -1);
    EXPECT_TRUE (missing.output.startsWith ("cannot start"));

    const auto hung = runChild ({ "sleep", "30" }, 300);
    EXPECT_EQ (hung.exitCode, -1); // killed when the time ran out
}

// The child's own peak memory, not the test's: dd holds one 64 MB block.
TEST (ChildRun, ReportsTheChildsPeakMemory)
{
    const auto big = runChild ({ "dd", "if=/dev/zero", "of=/dev/null", "bs=64M", "count=1" });
    ASSERT_EQ (big.exitCode, 0) << big.output;
    EXPECT_GT (big.peakMemoryKb, 64 * 1024);

    // Before it starts the new program, a child is a copy of this process,
    // which a sanitizer makes large: measured against the big one, not a figure.
    const auto small = runChild ({ "true" });
    ASSERT_EQ (small.exitCode, 0);
    EXPECT_GT (small.peakMemoryKb, 0);
    EXPECT_LT (small.peakMemoryKb, big.peakMemoryKb);
}
