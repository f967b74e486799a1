// What the scheme reader prints and how the run ends, for broken and borderline schemes.
#include "CaseTable.h"
#include "E2eSupport.h"

using namespace e2e;

namespace {

// Runs the model program on broken and borderline schemes and checks its standard output, its exit
// code and the files it leaves. Each table case points to a scheme text, or to nothing when the
// file is to be absent. One parameterized test writes the text, runs the program and strips the
// driver's opening lines, then compares the rest in full for a refusal but only its beginning for
// a successful run. A single test at the end covers a setting of 0 and looks only for the message
// line.
struct ReaderCase : testsupport::NamedCase {
  const char* scheme;  // nullptr: no file at all
  int code;
  std::string out;  // standard output after the driver's own first lines
};

using SchemeMessages = testsupport::CaseTable<ReaderCase>;

// `rest` replaces the default, so a case that passes one must bring its own <links>; otherwise the
// run would be refused for the missing part, as text 2 is, and not for the intended mistake.
std::string nodes(const std::string& inner, const std::string& rest = "<links/>") {
  return "<data><nodes default-mass=\"1\">" + inner + "</nodes>" + rest + "</data>";
}

const std::string kTwo = "<node>0 0 0</node><node>1 0 0</node>";
// Expected once the links are accepted: a bad link ends the run before these lines, while bad
// grips, fixed nodes and zero masses are refused after them.
const std::string kBuilt = "Torsion springs mounting\nmodel builded\n";

}  // namespace

TEST_P(SchemeMessages, printOneLineAndRefuseOrRun) {
  const ReaderCase& c = GetParam();
  TempDir dir;
  if (c.scheme) writeFile(dir / "s.xml", c.scheme);
  const RunResult r = dir.run({"-e=0", "s.xml"});
  EXPECT_EQ(r.code, c.code);
  const std::string head = "3\n-e=0\nsolve_main\n";
  // The 3 counts the program name and two arguments. ASSERT ends the test on a mismatch, since
  // output shorter than `head` would make the next substr throw.
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  const std::string tail = r.out.substr(head.size());
  if (c.code == 0) {
    // A run that reads the scheme also prints the initial x y of every node; only the reader's part is compared.
    EXPECT_EQ(tail.substr(0, std::string(c.out).size()), c.out);
    EXPECT_EQ(dir.filesEndingWith(".sol").size(), 1u);
  } else {
    EXPECT_EQ(tail, c.out);
    // A refusal must add no file: the directory holds the scheme, or nothing when none was
    // written.
    EXPECT_EQ(dir.files(), c.scheme ? std::vector<std::string>{"s.xml"} : std::vector<std::string>{});
  }
}

// Cases pick texts by index, so inserting one in the middle shifts the numbers used below.
// ReaderCase keeps pointers from c_str(), valid because this array lives until the program ends.
// Texts 10 and 17 both name a missing node, but 17 gives only 2 of 3 force numbers, so the force
// is ignored and the run succeeds. Texts 14 and 15 differ only in fixing node 0, which makes its
// mass of 0 acceptable.
static const std::string kS[] = {
    nodes(kTwo),                                                              // 0 minimal
    "<other>" + nodes(kTwo) + "</other>",                                     // 1 wrong root
    "<data><nodes>" + kTwo + "</nodes></data>",                               // 2 no links
    "<data><nodes><node>0 0 0</node></nodes><links/></data>",                 // 3 no mass
    nodes("<node>1 2</node>"),                                                // 4 two numbers
    nodes("<node>1,2,3</node>"),                                              // 5 commas
    nodes("<node>1 2 3 4</node>"),                                            // 6 four numbers
    nodes(kTwo + "<node>2 0 0</node>", "<links><link>0 1 2</link></links>"),  // 7 three ids
    nodes(kTwo, "<links><link>0</link></links>"),                             // 8 one id
    nodes(kTwo, "<links><link>0 7</link></links>"),                           // 9 link to nowhere
    nodes(kTwo, "<links/><force value=\"1 0 0\"><node>5</node></force>"),     // 10 grip to nowhere
    nodes(kTwo, "<links/><forces><grip value=\"1 0 0\"><node>0</node><node>0</node></grip></forces>"),  // 11
    nodes(kTwo, "<links/><fixed><node>2</node></fixed>"),      // 12 fixed to nowhere
    "<data><nodes/><links/></data>",                           // 13 no nodes
    nodes("<node mass=\"0\">0 0 0</node><node>1 0 0</node>"),  // 14 massless free node
    nodes("<node mass=\"0\">0 0 0</node><node>1 0 0</node>", "<links/><fixed><node>0</node></fixed>"),  // 15
    nodes(kTwo,
          "<links><link>0 1</link></links><settings><constant-extra-nodes>no</constant-extra-nodes>"
          "<units-per-extra-node>0</units-per-extra-node></settings>"),                 // 16
    nodes(kTwo, "<links/><force value=\"1 0\"><node>7</node></force>"),                 // 17 unreadable force ignored
    "",                                                                                 // 18 empty file
    nodes("<node mass=\"abc\">0 0 0</node>", "<links/><fixed><node>0</node></fixed>"),  // 19 mass text 0, fixed
};

// The echoed nodes show the order of the checks: a node without mass is refused before its text is
// printed, one with two numbers only afterwards.
INSTANTIATE_TEST_SUITE_P(
    Table, SchemeMessages,
    ::testing::Values(
        ReaderCase{"missingFile", nullptr, 3, "parse error in createNodeSystem: File was not found\n"},
        ReaderCase{"emptyFile", kS[18].c_str(), 3, "parse error in createNodeSystem: No document element found\n"},
        ReaderCase{"rootIsNotData", kS[1].c_str(), 3, "couldn't find nessesary data\n"},
        ReaderCase{"noLinks", kS[2].c_str(), 3, "couldn't find nessesary data\n"},
        ReaderCase{"noMassAnywhere", kS[3].c_str(), 3, "parse error: node mass is undefined\n"},
        ReaderCase{"twoNumbers", kS[4].c_str(), 3, "1 2\nparse node error\n"},
        ReaderCase{"commas", kS[5].c_str(), 3, "1,2,3\nparse node error\n"},
        ReaderCase{"linkOneId", kS[8].c_str(), 3, "0 0 0\n1 0 0\nparse link error\n"},
        ReaderCase{"linkToMissingNode", kS[9].c_str(), 3,
                   "0 0 0\n1 0 0\nscheme error: link 0 7 names a node that does not exist\n"},
        ReaderCase{"gripToMissingNode", kS[10].c_str(), 3,
                   "0 0 0\n1 0 0\n" + kBuilt + "scheme error: in \"force\": grip node 5 does not exist\n"},
        ReaderCase{"gripHoldsNodeTwice", kS[11].c_str(), 3,
                   "0 0 0\n1 0 0\n" + kBuilt + "scheme error: in \"forces\": grip holds node 0 twice\n"},
        ReaderCase{"fixedMissingNode", kS[12].c_str(), 3,
                   "0 0 0\n1 0 0\n" + kBuilt + "scheme error: fixed node 2 does not exist (the system has 2 nodes)\n"},
        ReaderCase{"noNodes", kS[13].c_str(), 3, "scheme error: the scheme has no nodes\n"},
        ReaderCase{"masslessFreeNode", kS[14].c_str(), 3,
                   "0 0 0\n1 0 0\n" + kBuilt +
                       "scheme error: node 0 has mass 0; a node that is not fixed needs a "
                       "positive mass\n"},
        ReaderCase{"minimal", kS[0].c_str(), 0, "0 0 0\n1 0 0\n" + kBuilt},
        ReaderCase{"fourNumbers", kS[6].c_str(), 0, "1 2 3 4\n" + kBuilt},
        ReaderCase{"threeLinkIds", kS[7].c_str(), 0, "0 0 0\n1 0 0\n2 0 0\nsn:0.5 0\n"},
        ReaderCase{"masslessFixedNode", kS[15].c_str(), 0, "0 0 0\n1 0 0\n" + kBuilt},
        ReaderCase{"nonNumericMassFixed", kS[19].c_str(), 0, "0 0 0\n" + kBuilt},
        ReaderCase{"unreadableForceIgnored", kS[17].c_str(), 0, "0 0 0\n1 0 0\n" + kBuilt}),
    testsupport::caseName);

TEST(SchemeReader, zeroUnitsPerExtraNodeIsRefused) {
  TempDir dir;
  writeFile(dir / "s.xml", kS[16]);
  const RunResult r = dir.run({"-e=0", "s.xml"});
  EXPECT_EQ(r.code, 3);
  // The line breaks on both sides make the message match as a whole line, whatever is printed
  // before it.
  EXPECT_NE(r.out.find("\nscheme error: units-per-extra-node must be positive, not 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.files(), std::vector<std::string>{"s.xml"});
}
