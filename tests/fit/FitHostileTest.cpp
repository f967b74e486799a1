// flexon-fit on hostile diagram runs: a diagram cut while written, endless lines and devices are refused with the
// line named, and control bytes from the files and their names never reach the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "CaseTable.h"
#include "FitSupport.h"
#include "MarkoSiggia.h"

using fittest::RunResult;
using fittest::straightChain;
using fittest::TempDir;
using fittest::writeFile;

namespace {

// Rests on the law of the test scheme (kB T / P = 1, four segments of length 1, pulled up to 2), as the solver
// writes them.
std::string lawDiagram() {
  const WormLikeChain chain{1.0, 4, std::numeric_limits<double>::infinity(), 1};
  std::string text;
  char line[64];
  for (int i = 0; i < 20; ++i) {
    std::snprintf(line, sizeof line, "%g %g\n", i * 0.1, chain.extension(i * 0.1) / 4);
    text += line;
  }
  return text;
}

// Whether the text holds a byte a terminal acts on: C0 but the line break, DEL, or C1 in UTF-8.
bool holdsControlBytes(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9f)
      return true;
  }
  return false;
}

struct HostileRun : testsupport::NamedCase {
  std::string diagram;  // d.grm; a name starting with '/' is used as the diagram itself
  std::string states;   // d.sta beside it, none when empty
  const char* message;
};

std::vector<HostileRun> HostileRuns() {
  const std::string law = lawDiagram();
  return {
      // The last rest "1.9 0.44..." cut to "1.9 0": a strain no rest had, which the fit would take as data.
      {"lastLineCutWhileWritten", law.substr(0, law.rfind(' ') + 2), "",
       "d.grm:20: the last line has no line break: it was cut off while the run wrote it"},
      {"endlessLine", "0 0\n" + std::string(1 << 20, '1'), "", "d.grm:2: a line of more than 2049 bytes"},
      {"endlessDevice", "/dev/zero", "", "/dev/zero: is not a regular file"},
      {"statesWithAnEndlessLine", law, std::string(5000, '\0'),
       "d.sta: line 1 holds a word of more than 1024 bytes: not a rest-state file"},
      // An OSC sequence that would set the terminal's title, and a C1 CSI, shown as text.
      {"controlBytesInALine",
       "0 0\n\x1b]0;PWNED\x07 \xc2\x9b"
       "31m\x7f\n",
       "", "d.grm:2: not a \"force strain\" line: \\x1B]0;PWNED\\x07 \\x9B31m\\x7F"},
  };
}

using FitHostileRuns = testsupport::CaseTable<HostileRun>;

// Each is refused with exit code 1 (unreadable) and its message on standard error, in the table and the JSON
// form alike.
TEST_P(FitHostileRuns, areRefusedNamingTheLine) {
  const HostileRun& c = GetParam();
  TempDir dir;
  writeFile(dir / "s.xml", straightChain(4, 1.0, 4.1419464e-21, 1, 2));
  const bool device = c.diagram[0] == '/';
  if (!device) writeFile(dir / "d.grm", c.diagram);
  if (!c.states.empty()) writeFile(dir / "d.sta", c.states);
  for (const bool json : {false, true}) {
    std::vector<std::string> args = {"s.xml", device ? c.diagram : "d.grm"};
    if (json) args.insert(args.begin(), "--json");
    const RunResult r = dir.run(FLEXON_FIT_BIN, args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(holdsControlBytes(r.err)) << r.err;
    EXPECT_FALSE(holdsControlBytes(r.out)) << r.out;
    EXPECT_EQ(r.out.find("Lp"), std::string::npos) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FitHostileRuns, ::testing::ValuesIn(HostileRuns()), testsupport::caseName);

// Names of files are input too: a diagram with a hostile name fits, the table shows the name with its control
// bytes made visible, and the JSON escapes it: the object is ASCII through and through.
struct HostileName : testsupport::NamedCase {
  std::string file;
  std::string inTable, inJson;
};

using FitHostileNames = testsupport::CaseTable<HostileName>;

TEST_P(FitHostileNames, areShownVisiblyAndEscapedInJson) {
  const HostileName& c = GetParam();
  TempDir dir;
  writeFile(dir / "s.xml", straightChain(4, 1.0, 4.1419464e-21, 1, 2));
  writeFile(dir / c.file, lawDiagram());
  const RunResult table = dir.run(FLEXON_FIT_BIN, {"s.xml", c.file});
  EXPECT_EQ(table.code, 0) << table.err;
  EXPECT_NE(table.out.find("diagram      " + c.inTable + "\n"), std::string::npos) << table.out;
  EXPECT_FALSE(holdsControlBytes(table.out + table.err)) << table.out << table.err;
  const RunResult json = dir.run(FLEXON_FIT_BIN, {"--json", "s.xml", c.file});
  EXPECT_EQ(json.code, 0) << json.err;
  EXPECT_NE(json.out.find("\"diagram\": \"" + c.inJson + "\""), std::string::npos) << json.out;
  EXPECT_FALSE(holdsControlBytes(json.out)) << json.out;
  EXPECT_TRUE(std::all_of(json.out.begin(), json.out.end(), [](char b) { return (b & 0x80) == 0; })) << json.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FitHostileNames,
    ::testing::Values(HostileName{"controlBytes", "d\x1b[2J\xc2\x9d.grm", "d\\x1B[2J\\x9D.grm",
                                  "d\\u001b[2J\\u009d.grm"},
                      // A byte that is not UTF-8 is no control byte: the table keeps it, JSON has U+FFFD.
                      HostileName{"notUtf8", "d\xff.grm", "d\xff.grm", "d\\ufffd.grm"},
                      HostileName{"outsideAscii", "d\xc3\xa9.grm", "d\xc3\xa9.grm", "d\\u00e9.grm"}),
    testsupport::caseName);

}  // namespace
