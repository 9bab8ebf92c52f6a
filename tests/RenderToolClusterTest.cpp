// The corpus commands the documentation gives, run as written: the Slurm
// array job on a one-node cluster of this machine's own (munged, slurmctld
// and slurmd, configured in a temporary folder, started and stopped here),
// and the GNU parallel line. Each must give, byte for byte, what one local
// run gives, and resume by rendering only what is missing.

#include "HostedBundle.h"
#include "RenderToolRun.h"
#include "tools/render/Options.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef RORORA_RENDER_TOOL

namespace
{
using namespace render_tool_test;

const juce::String bundle = testing_support::builtBundle;
// Short renders: the corpus is about many files, not long ones.
const juce::String renderOptions = "-b '" + bundle + "' --tail 0.1 -r 8000";

// The first line of the documentation (README.md, docs/*.md) that starts so.
juce::String documentedLine (const juce::String& start)
{
    juce::Array<juce::File> pages { juce::File (RORORA_SOURCE_DIR).getChildFile ("README.md") };
    pages.addArray (juce::File (RORORA_SOURCE_DIR).getChildFile ("docs").findChildFiles (juce::File::findFiles, false, "*.md"));
    for (const auto& page : pages)
        for (const auto& line : juce::StringArray::fromLines (page.loadFileAsString()))
            if (line.trim().startsWith (start))
                return line.trim();
    return {};
}

Run shell (const juce::String& script, int timeoutMs = 120000) { return testing_support::runChild ({ "bash", "-c", script }, timeoutMs); }

juce::String quoted (const juce::File& file) { return "'" + file.getFullPathName() + "'"; }

// Outputs (WAV and PNG, not a render's hidden temporary files) by name with their modification times.
std::map<juce::String, juce::Time> outputsIn (const juce::File& folder)
{
    std::map<juce::String, juce::Time> outputs;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if ((file.hasFileExtension ("wav") || file.hasFileExtension ("png")) && ! file.getFileName().startsWithChar ('.'))
            outputs[file.getFileName()] = file.getLastModificationTime();
    return outputs;
}

void expectSameOutputs (const juce::File& folder, const juce::File& reference)
{
    const auto expected = outputsIn (reference);
    const auto got = outputsIn (folder);
    ASSERT_EQ (got.size(), expected.size()) << filesIn (folder).joinIntoString (", ");
    for (const auto& [name, time] : expected)
        EXPECT_TRUE (folder.getChildFile (name).hasIdenticalContentTo (reference.getChildFile (name))) << name;
}

// A corpus of short clips, each its own pitch, in scratch/midi.
void writeCorpus (const Scratch& scratch, int count)
{
    (scratch / "midi").createDirectory();
    for (int i = 0; i < count; ++i)
        writeNote ((scratch / "midi").getChildFile ("clip" + juce::String (i) + ".mid"), 40 + 3 * i);
}

int freePort()
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    int port = 0;
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
        && ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) == 0)
        port = ntohs (address.sin_port);
    ::close (fd);
    return port;
}

juce::String lastLines (const juce::File& log, int count = 8)
{
    auto lines = juce::StringArray::fromLines (log.loadFileAsString().trim());
    lines.removeRange (0, lines.size() - count);
    return lines.joinIntoString ("\n");
}

// A Slurm cluster of one node, this machine, all of it in one folder: its
// daemons run as long as this object does, and every job on it is cancelled
// before they stop.
class Cluster
{
public:
    explicit Cluster (const juce::File& home) : folder (home)
    {
        for (const char* program : { "munged", "mungekey", "slurmctld", "slurmd", "sbatch", "squeue", "scancel", "sinfo" })
            if (shell (juce::String ("command -v ") + program).exitCode != 0)
            {
                problem =
                    juce::String (program) + " is not installed (tools/install-deps.sh installs munge, slurmctld, slurmd and slurm-client)";
                return;
            }
        if (::geteuid() != 0)
        {
            problem = "slurmd starts each job as its user, so it runs as root, and this test does not";
            return;
        }
        folder.createDirectory();
        // munged insists that its socket's folders are open to all, and its key to none.
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        for (const char* sub : { "state", "spool" })
            folder.getChildFile (sub).createDirectory();

        const auto socket = folder.getChildFile ("munge.socket");
        const auto key = folder.getChildFile ("munge.key");
        if (const auto made = shell ("mungekey --create --keyfile=" + quoted (key)); made.exitCode != 0)
        {
            problem = "mungekey cannot make a key: " + made.output;
            return;
        }
        start (munged,
               "munged --foreground --socket=" + quoted (socket) + " --key-file=" + quoted (key) + " --pid-file="
                   + quoted (folder.getChildFile ("munged.pid")) + " --seed-file=" + quoted (folder.getChildFile ("munged.seed"))
                   + " --log-file=" + quoted (folder.getChildFile ("munged.log")),
               "munged.out");
        if (! waitFor ([&] { return socket.exists() || ! munged.isRunning(); }, 10000) || ! munged.isRunning())
        {
            problem = "munged did not start:\n" + lastLines (folder.getChildFile ("munged.out"));
            return;
        }

        char host[256] {};
        ::gethostname (host, sizeof (host) - 1);
        const auto hostName = juce::String (host).upToFirstOccurrenceOf (".", false, false);
        const auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
        juce::StringArray conf {
            "ClusterName=rorora",
            // slurmctld runs only where its host's name says it should.
            "SlurmctldHost=" + hostName + "(127.0.0.1)",
            "SlurmctldPort=" + juce::String (freePort()),
            "SlurmdPort=" + juce::String (freePort()),
            "SlurmUser=root",
            "SlurmdUser=root",
            "AuthType=auth/munge",
            "CredType=cred/munge",
            "AuthInfo=socket=" + socket.getFullPathName(),
            "StateSaveLocation=" + path ("state"),
            "SlurmdSpoolDir=" + path ("spool"),
            "SlurmctldPidFile=" + path ("slurmctld.pid"),
            "SlurmdPidFile=" + path ("slurmd.pid"),
            "SlurmctldLogFile=" + path ("slurmctld.log"),
            "SlurmdLogFile=" + path ("slurmd.log"),
            // Nothing that needs cgroups or accounting: plain processes.
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_CPU",
            "MpiDefault=none",
            "SwitchType=switch/none",
            "SchedulerType=sched/builtin",
            "ReturnToService=2",
            // The node as configured, whatever this machine has: two tasks
            // of the script's four CPUs at a time.
            "SlurmdParameters=config_overrides",
            "NodeName=rorora-node NodeAddr=127.0.0.1 CPUs=8 State=UNKNOWN",
            "PartitionName=test Nodes=rorora-node Default=YES MaxTime=INFINITE State=UP",
        };
        config = folder.getChildFile ("slurm.conf");
        config.replaceWithText (conf.joinIntoString ("\n") + "\n");

        start (slurmctld, "slurmctld -D -f " + quoted (config), "slurmctld.out");
        start (slurmd, "slurmd -D -N rorora-node -f " + quoted (config), "slurmd.out");
        const bool idle = waitFor ([&] { return run ("sinfo -h -o %T").output.trim() == "idle" || ! slurmd.isRunning(); }, 30000);
        if (! idle || ! slurmctld.isRunning() || ! slurmd.isRunning())
            problem = "the cluster did not come up:\nslurmctld: " + lastLines (folder.getChildFile ("slurmctld.log"))
                      + "\nslurmd: " + lastLines (folder.getChildFile ("slurmd.log"));
    }

    ~Cluster()
    {
        if (slurmctld.isRunning())
        {
            run ("scancel --partition=test");
            waitFor ([&] { return run ("squeue -h").output.trim().isEmpty(); }, 20000);
        }
        slurmd.stop (10000);
        slurmctld.stop (10000);
        munged.stop (10000);
    }

    // A shell command that sees this cluster.
    Run run (const juce::String& script, int timeoutMs = 60000) const
    {
        return shell ("export SLURM_CONF=" + quoted (config) + "; " + script, timeoutMs);
    }

    // True once the job has left the queue, within the time.
    bool waitForJob (const juce::String& job, int timeoutMs) const
    {
        return waitFor ([&] { return run ("squeue -h -j " + job).output.trim().isEmpty(); }, timeoutMs);
    }

    juce::String problem; // why it could not start
    const juce::File folder;

private:
    void start (testing_support::Child& daemon, const juce::String& command, const char* log)
    {
        // Should this test itself be killed, its daemons go with it.
        daemon.start ({ "bash", "-c", "exec setpriv --pdeathsig KILL " + command + " > " + quoted (folder.getChildFile (log)) + " 2>&1" });
    }

    static bool waitFor (const std::function<bool()>& ready, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 100)
        {
            if (ready())
                return true;
            juce::Thread::sleep (100);
        }
        return ready();
    }

    juce::File config;
    testing_support::Child munged, slurmctld, slurmd;
};

// The documentation's line with the renderer's options for these short
// renders after the command (for sbatch: at the end, where the script
// passes them on; for parallel: after the tool's name).
juce::String withOptions (const juce::String& line, bool atTheEnd)
{
    return atTheEnd ? line + " " + renderOptions : line.replace ("rorora-render ", "rorora-render " + renderOptions + " ");
}

// What one local run makes of scratch/midi with the same settings.
void renderLocally (const Scratch& scratch, const juce::String& settings)
{
    const auto run = shell ("cd " + quoted (scratch.folder) + " && " + quoted (juce::File (RORORA_RENDER_TOOL)) + " " + renderOptions + " "
                            + settings + " -d local -j 2 -- midi/*.mid");
    ASSERT_EQ (run.exitCode, 0) << run.output;
}
} // namespace

// The array job renders every file as one local run does; tasks killed
// half-way through a render cost only what they had not finished, and
// submitting only their indices again (--array=3,7, the usual retry) renders
// only that, each task still its own share.
TEST (RenderToolCluster, SlurmArrayJobMatchesALocalRunAndResumesAfterKilledTasks)
{
    Scratch scratch;
    const auto line = documentedLine ("sbatch --array=");
    ASSERT_TRUE (line.contains ("tools/slurm-render.sh") && line.contains ("midi/ renders/"))
        << "no Slurm line in the documentation: " << line;
    const auto settings = line.fromFirstOccurrenceOf ("renders/", false, false).trim(); // the renderer's options it shows
    // Array indices from 1, as shares count; a count given to the script must be the array's.
    const auto shares = line.fromFirstOccurrenceOf ("--array=1-", false, false).getIntValue();
    ASSERT_GT (shares, 2) << line;
    if (line.contains ("--shares"))
    {
        ASSERT_EQ (line.fromFirstOccurrenceOf ("--shares", false, false).trimCharactersAtStart (" =").getIntValue(), shares) << line;
    }

    Cluster cluster (scratch / "cluster");
    if (cluster.problem.isNotEmpty())
        GTEST_SKIP() << cluster.problem;

    writeCorpus (scratch, 12);
    // Two files of an hour of a held note each, which render for seconds: long
    // enough to be caught half-way. Their shares are apart, so the retry's
    // indices are neither the array's first nor side by side.
    std::map<juce::String, int> slow; // name -> its share
    for (int i = 0; slow.size() < 2 && i < 1000; ++i)
    {
        const auto name = "slow" + juce::String (i);
        const auto share = render::shardOfName (name, shares);
        if (slow.empty() ? share > 1 : std::abs (share - slow.begin()->second) >= 2)
            slow[name] = share;
    }
    ASSERT_EQ (slow.size(), 2u);
    for (const auto& [name, share] : slow)
        writeNote (scratch / ("midi/" + name + ".mid").toRawUTF8(), 50, 3600.0);
    juce::File (RORORA_SOURCE_DIR).getChildFile ("tools").createSymbolicLink (scratch / "tools", true);
    renderLocally (scratch, settings);

    const auto toolFolder = juce::File (RORORA_RENDER_TOOL).getParentDirectory();
    auto submit = [&] (const juce::String& submission) {
        const auto run = cluster.run ("cd " + quoted (scratch.folder) + " && export PATH=" + quoted (toolFolder) + ":$PATH && "
                                      + withOptions (submission, true));
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return run.output.fromLastOccurrenceOf ("Submitted batch job ", false, false).trim();
    };
    const auto renders = scratch / "renders";

    // Killed: the tasks rendering the slow files, each once it is under way.
    const auto first = submit (line);
    ASSERT_TRUE (first.containsOnly ("0123456789") && first.isNotEmpty()) << first;
    std::set<juce::String> killed;
    for (int waited = 0; waited < 180000 && killed.size() < slow.size(); waited += 20)
    {
        for (const auto& [name, share] : slow)
            if (killed.count (name) == 0 && ! renders.findChildFiles (juce::File::findFiles, false, "." + name + "_temp*").isEmpty())
            {
                const auto cancelled = cluster.run ("scancel " + first + "_" + juce::String (share));
                ASSERT_EQ (cancelled.exitCode, 0) << cancelled.output;
                killed.insert (name);
            }
        juce::Thread::sleep (20);
    }
    ASSERT_EQ (killed.size(), slow.size()) << "the slow files never started:\n" << cluster.run ("squeue").output;
    ASSERT_TRUE (cluster.waitForJob (first, 180000)) << cluster.run ("squeue").output;

    const auto before = outputsIn (renders);
    for (const auto& [name, share] : slow)
        EXPECT_EQ (before.count (name + ".wav"), 0u) << name;
    EXPECT_LT (before.size(), outputsIn (scratch / "local").size());

    // Only the killed tasks' indices again.
    juce::StringArray indices;
    for (const auto& [name, share] : slow)
        indices.add (juce::String (share));
    const auto retry = line.replace ("--array=1-" + juce::String (shares), "--array=" + indices.joinIntoString (","));
    const auto second = submit (retry);
    ASSERT_TRUE (cluster.waitForJob (second, 180000)) << cluster.run ("squeue").output;
    const auto logs = [&] {
        juce::String text;
        for (const auto& log : scratch.folder.findChildFiles (juce::File::findFiles, false, "rorora-render-" + second + "_*.log"))
            text << log.getFileName() << ":\n" << lastLines (log) << "\n";
        return text;
    };
    expectSameOutputs (renders, scratch / "local");
    const auto after = outputsIn (renders);
    for (const auto& [name, time] : before)
        EXPECT_TRUE (after.count (name) > 0 && after.at (name) == time) << name << " rendered again";
    EXPECT_TRUE (renders.findChildFiles (juce::File::findFiles, false, ".*").isEmpty()) << "a temporary file is left";

    // Each retried task rendered its own share, into its own report.
    for (const auto& [name, share] : slow)
    {
        const auto report = renders.getChildFile ("report-" + juce::String (share) + ".jsonl");
        bool reported = false;
        for (const auto& entry : reportLines (report))
            reported = reported
                       || (entry["status"].toString() == "rendered"
                           && juce::File (entry["input"].toString()).getFileNameWithoutExtension() == name);
        EXPECT_TRUE (reported) << name << " is not reported rendered in " << report.getFileName() << "\n" << logs();
    }

    std::printf ("killed tasks %s half-way, left %d of %d outputs; %s rendered the other %d\n",
                 indices.joinIntoString (" and ").toRawUTF8(), static_cast<int> (before.size()), static_cast<int> (after.size()),
                 retry.upToFirstOccurrenceOf (" tools/", false, false).toRawUTF8(), static_cast<int> (after.size() - before.size()));

    // Every share reported its files: those rendered twice only once each.
    int renderedLines = 0;
    for (const auto& report : renders.findChildFiles (juce::File::findFiles, false, "report-*.jsonl"))
        for (const auto& entry : reportLines (report))
            renderedLines += entry["status"].toString() == "rendered" ? 1 : 0;
    EXPECT_EQ (static_cast<size_t> (renderedLines) * 2, after.size()) << "each WAV with its PNG, rendered once\n" << logs();
}

// The script's share is its array task's index of the count given once,
// whatever part of the array was submitted; what cannot be a share is
// refused before anything renders. Run here as Slurm would run one task.
TEST (RenderToolCluster, SlurmScriptRendersTheShareOfItsTaskIndex)
{
    Scratch scratch;
    writeCorpus (scratch, 6);
    constexpr int shares = 16;
    const auto k = render::shardOfName ("clip0", shares); // a share with a file in it
    const auto other = k > 8 ? k - 5 : k + 5;
    const auto script = juce::File (RORORA_SOURCE_DIR).getChildFile ("tools/slurm-render.sh");

    struct Case
    {
        juce::String what;
        juce::String array; // SLURM_ARRAY_TASK_ID, _MIN, _MAX, _COUNT; empty: not an array task
        juce::String shares;
        int share; // 0: refused
        const char* message;
    };
    auto array = [] (int id, int min, int max, int count) {
        return juce::String::formatted ("SLURM_ARRAY_TASK_ID=%d SLURM_ARRAY_TASK_MIN=%d SLURM_ARRAY_TASK_MAX=%d SLURM_ARRAY_TASK_COUNT=%d",
                                        id, min, max, count);
    };
    // A stepped array holding k: --array=first-16:3.
    const auto first = (k - 1) % 3 + 1, last = first + 3 * ((shares - first) / 3);
    const Case cases[] {
        { "the whole array, no count given", array (k, 1, shares, shares), "", k, "" },
        { "the whole array from 0, no count given", array (k - 1, 0, shares - 1, shares), "", k, "" },
        { "the whole array, its count given", array (k, 1, shares, shares), "--shares 16", k, "" },
        { "a retry of two indices", array (k, std::min (k, other), std::max (k, other), 2), "--shares 16", k, "" },
        { "a retry of one index, the count given inline", array (k, k, k, 1), "--shares=16", k, "" },
        { "a stepped array", array (k, first, last, (last - first) / 3 + 1), "--shares 16", k, "" },
        { "a retry without the count", array (k, std::min (k, other), std::max (k, other), 2), "", 0, "give the number of shares" },
        { "a stepped array without the count", array (1, 1, 16, 6), "", 0, "give the number of shares" },
        { "an index past the count", array (17, 1, 17, 17), "--shares 16", 0, "array task 17 is not a share of 16" },
        { "index 0 of a count", array (0, 0, 15, 16), "--shares 16", 0, "array task 0 is not a share of 16" },
        { "no shares", array (k, 1, shares, shares), "--shares 0", 0, "--shares wants a whole number" },
        { "shares not a number", array (k, 1, shares, shares), "--shares '16;x'", 0, "--shares wants a whole number" },
        { "not an array task", "", "--shares 16", 0, "not a job array task" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what.toStdString());
        const auto renders = scratch / "renders";
        renders.deleteRecursively();
        // As a task would start: Slurm's own variables only, none inherited from a job this test may run in.
        const auto run = shell ("cd " + quoted (scratch.folder) + " && unset \"${!SLURM_@}\" && env " + c.array
                                + " SLURM_CPUS_PER_TASK=2 RORORA_RENDER=" + quoted (juce::File (RORORA_RENDER_TOOL)) + " bash "
                                + quoted (script) + " " + c.shares + " midi/ renders/ " + renderOptions);
        if (c.share == 0)
        {
            EXPECT_EQ (run.exitCode, 2) << run.output;
            EXPECT_TRUE (run.output.contains (c.message)) << run.output;
            EXPECT_FALSE (renders.exists()) << "a refused task made its folder";
            continue;
        }
        EXPECT_EQ (run.exitCode, 0) << run.output;
        if (run.exitCode != 0)
            continue;
        EXPECT_TRUE (run.output.contains ("share " + juce::String (c.share) + "/16:")) << run.output;
        EXPECT_TRUE (renders.getChildFile ("report-" + juce::String (c.share) + ".jsonl").existsAsFile())
            << filesIn (renders).joinIntoString (", ");
        // Exactly the files of that share.
        juce::StringArray expected;
        for (int i = 0; i < 6; ++i)
            if (render::shardOfName ("clip" + juce::String (i), shares) == c.share)
                expected.addArray ({ "clip" + juce::String (i) + ".png", "clip" + juce::String (i) + ".wav" });
        expected.add ("report-" + juce::String (c.share) + ".jsonl");
        expected.sort (false);
        EXPECT_EQ (filesIn (renders), expected);
    }
}

// The README's GNU parallel line: three shares side by side give what one
// run gives; files lost since render again, and only they.
TEST (RenderToolCluster, GnuParallelLineMatchesALocalRunAndResumes)
{
    const auto line = documentedLine ("parallel -q rorora-render");
    ASSERT_TRUE (line.contains ("-- midi/*.mid ::: 1 2 3")) << "no GNU parallel line in the documentation: " << line;
    if (shell ("command -v parallel").exitCode != 0)
        GTEST_SKIP() << "GNU parallel is not installed (tools/install-deps.sh installs it)";

    Scratch scratch;
    writeCorpus (scratch, 9);
    renderLocally (scratch, "");
    // Its citation notice, once agreed to, stays quiet; HOME here keeps the agreement here.
    (scratch / ".parallel").createDirectory();
    (scratch / ".parallel/will-cite").create();
    const auto toolFolder = juce::File (RORORA_RENDER_TOOL).getParentDirectory();
    const auto script = "cd " + quoted (scratch.folder) + " && export HOME=" + quoted (scratch.folder) + " PATH=" + quoted (toolFolder)
                        + ":$PATH && " + withOptions (line, false);

    const auto run = shell (script);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto renders = scratch / "renders";
    expectSameOutputs (renders, scratch / "local");

    const auto before = outputsIn (renders);
    renders.getChildFile ("clip3.wav").deleteFile();
    renders.getChildFile ("clip7.png").deleteFile();
    const auto again = shell (script);
    ASSERT_EQ (again.exitCode, 0) << again.output;
    expectSameOutputs (renders, scratch / "local");
    for (const auto& [name, time] : outputsIn (renders))
    {
        if (! name.startsWith ("clip3.") && ! name.startsWith ("clip7."))
        {
            EXPECT_TRUE (before.count (name) > 0 && before.at (name) == time) << name << " rendered again";
        }
    }
}

#endif
