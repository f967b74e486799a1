// The job-array script: its options, and the shell's reading of our paths whatever characters they hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Run.h"
#include "SweepTestSupport.h"

namespace {

using sweeptest::TempDir;

// Builds job-array scripts from run requests and checks them both as text and by running one under
// sh. No Slurm is needed: to the shell the #SBATCH lines are comments, and the task number comes
// from an environment variable. Limits left unset must leave no option behind, while the warning
// signal is written even when there is no time limit.
TEST(SlurmScript, holdsTheArrayAndTheLimits) {
  sweep::RunRequest r;
  r.partition = "debug";
  r.time = "00:05:00";
  r.mem = "64M";
  const std::string s = sweep::slurmScript(r, "0-2,5%3", "/opt/flexon-sweep", "/data/sweep");
  EXPECT_EQ(s.rfind("#!/bin/sh\n", 0), 0u);
  // The newlines on both sides make each entry match a whole line, so a longer value cannot pass
  // for it.
  for (const char* line : {"\n#SBATCH --array=0-2,5%3\n", "\n#SBATCH --partition=debug\n",
                           "\n#SBATCH --time=00:05:00\n", "\n#SBATCH --mem=64M\n", "\n#SBATCH --cpus-per-task=1\n",
                           "\n#SBATCH --requeue\n", "\n#SBATCH --open-mode=append\n", "\n#SBATCH --signal=B:USR1@60\n",
                           "\nexec '/opt/flexon-sweep' exec '/data/sweep' \"$SLURM_ARRAY_TASK_ID\" --requeue\n"})
    EXPECT_NE(s.find(line), std::string::npos) << line << "\nin:\n" << s;
  r.threads = 4;
  EXPECT_NE(sweep::slurmScript(r, "0", "/x", "/y").find("\n#SBATCH --cpus-per-task=4\n"), std::string::npos);
  const std::string bare = sweep::slurmScript(sweep::RunRequest(), "1", "/x", "/y");
  EXPECT_EQ(bare.find("--partition"), std::string::npos);
  EXPECT_EQ(bare.find("--time"), std::string::npos);
  EXPECT_EQ(bare.find("--mem"), std::string::npos);
}

// Paths with spaces, quotes and shell syntax reach the program as the words they are.
TEST(SlurmScript, pathsReachTheProgramUnchanged) {
  TempDir dir;
  const sweeptest::fs::path odd = dir / "it's $(a) `b` \"c\" ;d";
  sweeptest::fs::create_directories(odd);
  const std::string program = (odd / "show args").string();
  // Prints each argument in its own brackets, so a path split at a space or expanded by the shell
  // would show.
  sweeptest::writeFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  chmod(program.c_str(), 0755);
  const std::string sweepDir = (odd / "sweep dir").string();
  sweeptest::writeFile(dir / "job.sh", sweep::slurmScript(sweep::RunRequest(), "0", program, sweepDir));
  const auto r = sweeptest::run({"env", "SLURM_ARRAY_TASK_ID=7", "sh", (dir / "job.sh").string()}, dir.path, 30);
  ASSERT_EQ(r.code, 0) << r.err;
  // The first word is the program's own exec argument; the shell's exec before the path is not
  // passed on.
  EXPECT_EQ(r.out, "[exec]\n[" + sweepDir + "]\n[7]\n[--requeue]\n");
  EXPECT_FALSE(sweeptest::fs::exists(dir / "d"));
}

// Slurm's forms of a time limit, and how long before it the point is warned: a minute, or half a short limit.
TEST(SlurmScript, timeLimitsAndTheWarningBeforeThem) {
  struct Case {
    const char* time;
    long seconds, lead;
  };
  // A lone number is minutes, but after a day count it is hours: 1-2:3 is 86400 + 7200 + 180 =
  // 93780 seconds. Unlimited, zero and malformed limits all give 0 and keep the 60-second lead.
  // Half the limit applies to short ones: 1:30 is 90 seconds, so the lead is 45.
  const Case cases[] = {
      {"30", 1800, 60},      {"1", 60, 30},       {"1:30", 90, 45},     {"00:05:00", 300, 60},
      {"2:00:00", 7200, 60}, {"1-0", 86400, 60},  {"1-2:3", 93780, 60}, {"1-02:03:04", 93784, 60},
      {"", 0, 60},           {"infinite", 0, 60}, {"UNLIMITED", 0, 60}, {"0", 0, 60},
      {"1:2:3:4", 0, 60},    {"1-", 0, 60},       {"-1", 0, 60},        {"1::2", 0, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(sweep::slurmTimeSeconds(c.time), c.seconds);
    sweep::RunRequest r;
    r.time = c.time;
    EXPECT_NE(sweep::slurmScript(r, "0", "/x", "/y").find("\n#SBATCH --signal=B:USR1@" + std::to_string(c.lead) + "\n"),
              std::string::npos);
  }
}

}  // namespace
