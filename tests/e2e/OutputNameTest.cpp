// The outputs' names: --output=BASE in both modes, claimed exclusively and never overwriting a file, kept through
// a checkpoint and a restart; and the "wrote FILE" lines on standard error, one per file the run leaves.
#include <signal.h>

#include <regex>

#include "E2eSupport.h"

using namespace e2e;

namespace {

// A spring held at node 0 and pulled at node 1 through a viscous medium: a diagram that comes to rest quickly.
const char* kPulledSpring = R"(<data>
  <nodes default-mass="1"><node>0 0 0</node><node>1 0 0</node></nodes>
  <links><link>0 1</link></links>
  <settings><use-extra-nodes>no</use-extra-nodes><resistance>1</resistance></settings>
  <force value="1 0 0"><node>1</node></force><fixed><node>0</node></fixed>
</data>)";

// A chain of stiff springs stepped far past stability: the run diverges after a few steps.
const char* kDiverging = R"(<data>
  <nodes default-mass="1"><node>0 0 0</node><node>1 0 0</node><node>2 0.5 0</node></nodes>
  <links><link>0 1</link><link>1 2</link></links>
  <settings><use-extra-nodes>no</use-extra-nodes><spring-stiffness>1000000</spring-stiffness></settings>
  <force value="1 0 0"><node>2</node></force>
</data>)";

// Standard output past the echo of the argument count and the first argument.
std::string afterEcho(const std::string& out) {
  const size_t at = out.find("_main");
  return at == std::string::npos ? out : out.substr(at);
}

std::vector<std::string> outputsOf(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& name : dir.files())
    if (name != "s.xml" && name[0] != '.') names.push_back(name);
  return names;
}

struct NamedCase {
  std::string name;
  std::string scheme;
  std::vector<std::string> args;  // the scheme s.xml follows
  std::vector<std::string> files;
  std::string err;
  int code;
};

void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

class NamedOutputs : public ::testing::TestWithParam<NamedCase> {};

}  // namespace

// Each run writes exactly the files BASE names and says so, in the order written, one line each; the files and
// standard output are those of the same run under its stamped name.
TEST_P(NamedOutputs, writeExactlyTheBaseAndSayWhatWasWritten) {
  const NamedCase& c = GetParam();
  TempDir dir, stamped;
  fs::create_directory(dir / "out");
  for (const TempDir* d : {&dir, &stamped}) writeFile(*d / "s.xml", c.scheme);
  std::vector<std::string> args = c.args;
  args.push_back("s.xml");
  const RunResult named = dir.run(args);
  EXPECT_EQ(named.code, c.code) << named.out;
  EXPECT_EQ(named.err, c.err);
  std::vector<std::string> want = c.files;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(outputsOf(dir), want);

  // The same run without --output: the scheme's stamped name, the same bytes, and the same standard output and
  // wrote lines but for the name.
  std::vector<std::string> plain;
  std::string base;
  for (const std::string& a : args)
    if (a.rfind("--output=", 0) == 0)
      base = a.substr(9);
    else
      plain.push_back(a);
  const RunResult reference = stamped.run(plain);
  EXPECT_EQ(reference.code, c.code);
  const std::regex stamp("^s\\.xml_\\d{4}\\.\\d{2}\\.\\d{2}_\\d{2}-\\d{2}-\\d{2}");
  for (const std::string& name : outputsOf(stamped)) {
    const std::string suffix = std::regex_replace(name, stamp, "");
    ASSERT_NE(suffix, name) << name << " carries no stamp";
    EXPECT_TRUE(readFile(dir / (base + suffix)) == readFile(stamped / name)) << suffix << " differs";
  }
  const auto normal = [&base](const std::string& text) {
    // The diagram run reports its clock time at the start and its wall time at the end.
    const std::string named = std::regex_replace(text, std::regex("s\\.xml_[0-9._-]{19}"), base);
    return std::regex_replace(named, std::regex("(inside diagram_main|Total time hh:) [^\n]*"), "$1");
  };
  EXPECT_EQ(afterEcho(normal(reference.out)), afterEcho(normal(named.out)));
  EXPECT_EQ(normal(reference.err), c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NamedOutputs,
    ::testing::Values(NamedCase{"animation", kChain3, {"-e=0.03", "--output=run"}, {"run.sol"}, "wrote run.sol\n", 0},
                      NamedCase{"animationInAFolderWithLayouts",
                                kChain3,
                                {"-e=0.03", "--nodecoords", "--output=out/run"},
                                {"out/run.sol", "out/run_start.layout", "out/run_finish.layout"},
                                "wrote out/run.sol\nwrote out/run_start.layout\nwrote out/run_finish.layout\n",
                                0},
                      NamedCase{"animationGsd",
                                kChain3,
                                {"-e=0.03", "--output-format=gsd", "--output=run"},
                                {"run.gsd"},
                                "wrote run.gsd\n",
                                0},
                      NamedCase{"diagram",
                                kPulledSpring,
                                {"diagram", "-df=0.5", "-eps=1e-6", "--rest=equilibrium", "--output=run"},
                                {"run.sta", "run.grm"},
                                "wrote run.sta\nwrote run.grm\n",
                                0},
                      // A diverged state has no finish layout: the run says it wrote what it kept.
                      NamedCase{"divergedAnimation",
                                kDiverging,
                                {"-d=1", "-e=1000", "--nodecoords", "--output=run"},
                                {"run.sol", "run_start.layout"},
                                "wrote run.sol\nwrote run_start.layout\n",
                                6}),
    [](const auto& i) { return i.param.name; });

// A file of the named base that exists already is never overwritten nor worked around: the run is refused
// before it starts, with the output-claim failure's exit code, and leaves nothing of its own.
TEST(OutputName, takenBaseIsRefusedAndTheFileThereIsKept) {
  const struct {
    std::vector<std::string> args;
    std::string existing;
  } cases[] = {
      {{"--nodecoords", "--output=run"}, "run_finish.layout"},
      {{"--output-format=gsd", "--output=run"}, "run.gsd"},
      {{"diagram", "-df=0.5", "-eps=1e-6", "--output=run"}, "run.grm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing);
    TempDir dir;
    writeFile(dir / "s.xml", kPulledSpring);
    writeFile(dir / c.existing, "mine");
    std::vector<std::string> args = c.args;
    args.push_back("s.xml");
    const RunResult r = dir.run(args);
    EXPECT_EQ(r.code, 5);
    EXPECT_NE(r.out.find("the output file " + c.existing + " exists already: --output=run never overwrites"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(outputsOf(dir), std::vector<std::string>{c.existing});
    EXPECT_EQ(readFile(dir / c.existing), "mine");
  }
}

// A base that names a folder, and a restart told to write elsewhere than its checkpoint's outputs, are
// refused as invalid options before the scheme is read or any file is made.
TEST(OutputName, unusableBasesAreRefusedBeforeAnyFile) {
  const std::vector<std::vector<std::string>> cases = {
      {"--output=out/"},
      {"--output=."},
      {"--output=out/.."},
      {"--output=other", "--restart=run.chk"},
      {"diagram", "-df=0.5", "-eps=1e-6", "--output=other", "--restart=run.chk"},
  };
  for (std::vector<std::string> args : cases) {
    SCOPED_TRACE(args.back());
    TempDir dir;
    writeFile(dir / "s.xml", kPulledSpring);
    args.push_back("s.xml");
    const RunResult r = dir.run(args);
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("invalid --output=[^:]*: (it names a folder|a restarted run)")))
        << r.out;
    EXPECT_EQ(outputsOf(dir), std::vector<std::string>{});
  }
}

// A run under a named base stopped by a signal goes on from BASE.chk, with or without --output repeated, and
// ends with the files of the uninterrupted run.
TEST(OutputName, namedRunStoppedAndRestartedEndsWithTheUninterruptedFiles) {
  const char* scheme = R"(<data>
  <nodes default-mass="1"><node>0 0 0</node><node>1 0 0</node><node>2 0 0</node><node>3 0.5 0</node></nodes>
  <links><link>0 1</link><link>1 2</link><link>2 3</link><link>1 3</link></links>
  <settings><use-extra-nodes>no</use-extra-nodes></settings>
  <force value="1 0 0"><node>2</node></force><fixed><node>0</node></fixed>
</data>)";
  for (const std::string format : {"sol", "gsd"}) {
    SCOPED_TRACE(format);
    const std::vector<std::string> args = {"-e=600", "--nodecoords", "--output-format=" + format, "--output=run"};
    TempDir reference;
    writeFile(reference / "s.xml", scheme);
    std::vector<std::string> plain = args;
    plain.push_back("s.xml");
    ASSERT_EQ(reference.run(plain).code, 0);

    TempDir dir;
    writeFile(dir / "s.xml", scheme);
    std::vector<std::string> first = args;
    first.insert(first.end(), {"--checkpoint-every=997", "s.xml"});
    Spawned run(dir.path, first, "first");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(dir / "run.chk"); }, 60));
    run.signal(SIGTERM);
    ASSERT_EQ(run.wait(60), 128 + SIGTERM) << run.out();
    // The stopped run says what it leaves, the layout of where it stopped too, the checkpoint to go on from aside.
    EXPECT_EQ(run.err().substr(0, run.err().find("go on with")),
              "wrote run." + format + "\nwrote run_start.layout\nwrote run_finish.layout\n");
    std::vector<std::string> again = args;
    again.insert(again.end(), {"--checkpoint-every=997", "--restart=run.chk", "s.xml"});
    const RunResult restarted = dir.run(again);
    ASSERT_EQ(restarted.code, 0) << restarted.out;
    EXPECT_NE(restarted.err.find("wrote run." + format + "\nwrote run_start.layout\nwrote run_finish.layout\n"),
              std::string::npos)
        << restarted.err;
    ASSERT_EQ(outputsOf(dir), outputsOf(reference));
    for (const std::string& name : outputsOf(reference))
      EXPECT_TRUE(readFile(dir / name) == readFile(reference / name)) << name << " differs";
  }
}
