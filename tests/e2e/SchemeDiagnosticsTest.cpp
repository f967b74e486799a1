// Scheme mistakes end to end: each gives its warning on standard error with file and line, the run goes on
// unchanged, --strict refuses it, and checkSchemeFile reports the same lines.
#include "CaseTable.h"
#include "E2eSupport.h"
#include "SchemeReader.h"

using namespace e2e;

namespace {

// Runs the model program on small schemes with planted mistakes and compares exit codes, output
// streams and leftover files with what is expected. One table of cases feeds two parameterized
// tests: the first wants exit code 0 and the listed warnings, the second adds --strict and wants
// exit code 3 and no new file. The single tests after them cover a scheme without mistakes and
// schemes that are refused outright. Several tests also pass the same file to checkSchemeFile,
// which ties its wording to that of the program.
struct MistakeCase : testsupport::NamedCase {
  // the scheme; the mistake sits on line 3
  std::string scheme;
  std::vector<std::string> warnings;
};

// Two nodes and a link; `settings`, `extra` and the nodes' line are where the cases put their mistakes.
std::string scheme(const std::string& line3, const std::string& rest = "") {
  return "<data>\n<nodes default-mass=\"1\"><node>0 0 0</node><node>1 0 0</node></nodes>\n" + line3 +
         "\n<links><link>0 1</link></links>" + rest + "\n</data>\n";
}

const std::string kAt = "warning: s.xml:3: ";

std::vector<MistakeCase> mistakeCases() {
  // The lists are compared whole and in order: with valeu= the attribute is reported first, then
  // the force left without a value. Numbers are taken from the front until something does not fit:
  // "0.5, 0.5, 0" stops at the first comma and gives 1 of 3, whereas "1 0 0 N" already has its
  // three and loses only the rest.
  return {
      {"misspeltSetting",
       scheme("<settings><spring-stifness>2</spring-stifness></settings>"),
       {kAt + "unknown setting <spring-stifness> in <settings> is ignored; did you mean <spring-stiffness>?"}},
      {"settingInItsUsualSpelling",
       scheme("<settings><persistence-length>1</persistence-length></settings>"),
       {kAt + "unknown setting <persistence-length> in <settings> is ignored; did you mean <persistance-length>?"}},
      {"shortenedElement",
       scheme("<fix><node>0</node></fix>"),
       {kAt + "unknown element <fix> in <data> is ignored; did you mean <fixed>?"}},
      {"swappedLettersInAttribute",
       scheme("<force valeu=\"1 0 0\"><node>1</node></force>"),
       {kAt + "unknown attribute valeu= on <force> is ignored; did you mean value=?",
        kAt + "<force> has no value=, so the element is ignored"}},
      {"nameFarFromAnyKnown", scheme("<colour>red</colour>"), {kAt + "unknown element <colour> in <data> is ignored"}},
      {"commasInATriple",
       scheme("<force value=\"0.5, 0.5, 0\"><node>1</node></force>"),
       {kAt + "value=\"0.5, 0.5, 0\" on <force> gives 1 of 3 numbers (numbers are separated by spaces, not commas); "
              "the element is ignored"}},
      {"twoNumbersInATriple",
       scheme("<forces><central center=\"1 2\"/></forces>"),
       {kAt + "center=\"1 2\" on <central> gives 2 of 3 numbers; the element is ignored"}},
      {"trailingTextAfterATriple",
       scheme("<force value=\"1 0 0 N\"><node>1</node></force>"),
       {kAt + "value=\"1 0 0 N\" on <force>: only the first 3 numbers of \"1 0 0 N\" are read"}},
      {"trailingTextAfterANumber",
       scheme("<settings><resistance>0.5x</resistance></settings>"),
       {kAt + "the text of <resistance>: only the number at the start of \"0.5x\" is read"}},
      {"wordForANumber",
       scheme("<settings><spring-stiffness>stiff</spring-stiffness></settings>"),
       {kAt + "the text of <spring-stiffness>: \"stiff\" is not a number and is read as 0"}},
      {"flagThatIsNeitherYesNorNo",
       scheme("<settings><use-extra-nodes>off</use-extra-nodes></settings>"),
       {kAt + "the text of <use-extra-nodes>: \"off\" is read as no (write yes or no)"}},
      {"flagAfterWhiteSpace",
       scheme("<settings><use-extra-nodes> yes</use-extra-nodes></settings>"),
       {kAt + "the text of <use-extra-nodes>: \"yes\" begins with white space and is read as no"}},
      {"secondSettingsIgnored",
       scheme("<settings/><settings><resistance>2</resistance></settings>"),
       {kAt + "a second <settings> in <data> is ignored; only the first one is read"}},
      {"nodeIdWithUnit",
       scheme("<fixed><node>0th</node></fixed>"),
       {kAt + "the text of <node>: only the whole number at the start of \"0th\" is read"}},
      {"strayText", scheme("<fixed>0</fixed>"), {kAt + "text \"0\" inside <fixed> is ignored"}},
  };
}

using SchemeMistakes = testsupport::CaseTable<MistakeCase>;

}  // namespace

TEST_P(SchemeMistakes, warnWithLineAndRunUnchanged) {
  const MistakeCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "s.xml", c.scheme);
  const RunResult r = dir.run({"-e=0.03", "s.xml"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(lines(withoutWrittenFiles(r.err)), c.warnings);
  EXPECT_EQ(dir.filesEndingWith(".sol").size(), 1u);

  // The checking interface gives the same lines without running anything.
  const SchemeCheck check = checkSchemeFile((dir / "s.xml").string());
  EXPECT_FALSE(check.refused) << check.refusal;
  std::vector<std::string> expected;
  // checkSchemeFile was given the full path, so its warnings carry that path where the program
  // printed s.xml. "warning: " has 9 characters and "s.xml" 5, so substr(14) keeps the text from
  // ":3: " on.
  for (const auto& w : c.warnings) expected.push_back("warning: " + (dir / "s.xml").string() + w.substr(14));
  EXPECT_EQ(check.warnings, expected);
}

TEST_P(SchemeMistakes, strictRefusesWithoutAFile) {
  const MistakeCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "s.xml", c.scheme);
  const RunResult r = dir.run({"--strict", "-e=0.03", "s.xml"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.out.find("scheme error: --strict refuses a scheme with warnings"), std::string::npos) << r.out;
  // The scheme is still the only file, so the refusal left no result behind.
  EXPECT_EQ(dir.files(), std::vector<std::string>{"s.xml"});
}

// Each case runs through both tests above, so a new row must succeed in the plain run and be
// refused under --strict.
INSTANTIATE_TEST_SUITE_P(Table, SchemeMistakes, ::testing::ValuesIn(mistakeCases()), testsupport::caseName);

TEST(SchemeDiagnostics, cleanSchemeGivesNoWarningAndTheSameOutputUnderStrict) {
  TempDir dir;
  writeFile(dir / "s.xml", kChain3);
  const RunResult plain = dir.run({"-e=0.03", "s.xml"});
  const RunResult strict = dir.run({"--strict", "-e=0.03", "s.xml"});
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(strict.code, 0);
  EXPECT_EQ(withoutWrittenFiles(plain.err), "");
  // Past the echo of the argument count and the first argument, standard output is the same.
  const auto afterEcho = [](const std::string& out) { return out.substr(out.find("solve_main")); };
  // The strict run has one argument more and a different first one, so the echoes differ. If
  // "solve_main" were absent, find would give npos and substr would throw.
  EXPECT_EQ(afterEcho(strict.out), afterEcho(plain.out));
  const SchemeCheck check = checkSchemeFile((dir / "s.xml").string());
  EXPECT_FALSE(check.refused);
  EXPECT_TRUE(check.warnings.empty());
}

TEST(SchemeDiagnostics, missingMassNamesTheNodeAndItsLine) {
  TempDir dir;
  writeFile(dir / "s.xml",
            "<data>\n<nodes>\n<node mass=\"1\">0 0 0</node>\n<node>1 0 0</node>\n</nodes><links/></data>");
  const RunResult r = dir.run({"s.xml"});
  EXPECT_EQ(r.code, 3);
  // The fixed message stays on standard output; the place goes to standard error.
  EXPECT_NE(r.out.find("\nparse error: node mass is undefined\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "error: s.xml:4: node 1: it has no mass and <nodes> gives no default-mass\n");
  const SchemeCheck check = checkSchemeFile((dir / "s.xml").string());
  EXPECT_TRUE(check.refused);
  // rfind with position 0 can match only at the beginning, so this is a starts-with test. The
  // refusal joins in one string what the program splits between its two streams.
  EXPECT_EQ(check.refusal.rfind("parse error: node mass is undefined (", 0), 0u) << check.refusal;
  EXPECT_NE(check.refusal.find("s.xml:4: node 1"), std::string::npos) << check.refusal;
}

TEST(SchemeDiagnostics, checkReportsRefusalsAndLeavesTheStreamsAlone) {
  TempDir dir;
  writeFile(dir / "s.xml",
            "<data><nodes default-mass=\"1\"><node>0 0 0</node></nodes><links><link>0 5</link></links>"
            "<colour/></data>");
  // Both captures start before the call and end before the first EXPECT, so a failure message of
  // the test itself cannot land in the captured text.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const SchemeCheck check = checkSchemeFile((dir / "s.xml").string());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_TRUE(check.refused);
  EXPECT_EQ(check.refusal, "scheme error: link 0 5 names a node that does not exist");
  // The warning about <colour> is kept although the link refuses the scheme. ASSERT stops the test
  // here because the next line indexes the first warning.
  ASSERT_EQ(check.warnings.size(), 1u);
  EXPECT_NE(check.warnings[0].find("unknown element <colour>"), std::string::npos);

  const SchemeCheck missing = checkSchemeFile((dir / "none.xml").string());
  EXPECT_TRUE(missing.refused);
  EXPECT_EQ(missing.refusal, "parse error in createNodeSystem: File was not found");
}

TEST(SchemeDiagnostics, directoryIsNamedAsSuch) {
  TempDir dir;
  fs::create_directory(dir / "d.xml");
  const RunResult r = dir.run({"d.xml"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.out.find("parse error in createNodeSystem: d.xml is a directory, not a scheme file\n"), std::string::npos)
      << r.out;
}

TEST(SchemeDiagnostics, refusedPositionOrLinkNamesItsPlace) {
  const struct {
    const char* scheme;
    const char* out;
    const char* err;
  } cases[] = {
      {"<data><nodes default-mass=\"1\">\n<node>0 0 0</node>\n<node>1, 0, 0</node></nodes><links/></data>",
       "\nparse node error\n",
       "error: s.xml:3: node 1: the position needs three numbers separated by spaces, not commas\n"},
      {"<data><nodes default-mass=\"1\"><node>0 0 0</node><node>1 0 0</node></nodes>\n<links>\n<link>0 1</link>\n"
       "<link>1</link></links></data>",
       "\nparse link error\n", "error: s.xml:4: link 1: it needs two node ids\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir / "s.xml", c.scheme);
    const RunResult r = dir.run({"s.xml"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
}

// Standard output holds the echoed node texts back, yet with both streams in one file the error still comes
// after the nodes read before it.
TEST(SchemeDiagnostics, errorFollowsTheEchoedNodesInAJoinedStream) {
  TempDir dir;
  std::string nodes;
  for (int i = 0; i < 2000; ++i) nodes += "<node>" + std::to_string(i) + " 0 0</node>\n";
  writeFile(dir / "s.xml",
            "<data><nodes default-mass=\"1\">\n" + nodes + "<node>1, 0, 0</node></nodes><links/></data>");
  // With 2>&1 both streams share one destination, so r.out shows their real order. The program's
  // path arrives as $0 and is quoted, so the shell does not split it, and exec makes the exit code
  // the program's own.
  const RunResult r =
      testsupport::run(dir.path, {"/bin/sh", "-c", std::string("exec \"$0\" s.xml 2>&1"), FLEXON_MODEL_BIN});
  EXPECT_EQ(r.code, 3);
  const std::string tail =
      "1999 0 0\n1, 0, 0\nerror: s.xml:2002: node 2000: the position needs three numbers "
      "separated by spaces, not commas\nparse node error\n";
  // With a shorter output the unsigned subtraction below would wrap and substr would throw.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}
