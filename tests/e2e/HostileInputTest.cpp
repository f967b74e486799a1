// Hostile schemes end to end: each is refused with one clear message and exit code 3, or runs, never crashes.
#include "CaseTable.h"
#include "E2eSupport.h"

using namespace e2e;

namespace {

// The expected code also selects the checks: 0 means the scheme is accepted and leaves a solution
// file, any other value means a refusal that leaves no file.
struct HostileCase : testsupport::NamedCase {
  std::string scheme;
  int code;
  std::string lastLine;  // the last line of standard output; for a refusal, its message
};

// Builds a scheme around the node elements. The attributes are joined directly to the tag name, so
// they need their own leading space. Nothing is escaped or checked, which lets rows pass broken
// markup: with "<links>" as rest, the closing data tag meets a links element that is still open.
std::string scheme(const std::string& nodes, const std::string& rest = "<links/>",
                   const std::string& nodesAttributes = " default-mass=\"1\"") {
  return "<data><nodes" + nodesAttributes + ">" + nodes + "</nodes>" + rest + "</data>";
}

const std::string kTwo = "<node>0 0 0</node><node>1 0 0</node>";
// With default settings a link also brings one extra node, so kTwo with kLinked makes a system of
// three nodes, numbered 0 to 2. Rows that need the two scheme nodes alone add kNoExtra or leave
// the links empty.
const std::string kLinked = "<links><link>0 1</link></links>";
const std::string kNoExtra = "<settings><use-extra-nodes>no</use-extra-nodes></settings>";

// All levels use the same tag, so the closing tags can be appended in the same loop without
// reversing them. Each level adds 3 characters to the opening part and 4 to the closing part. At
// depth 100000 the opening tags fill exactly 300000 characters, so the deepNestingCutOff row,
// which keeps that many, has every opening tag and no closing one.
std::string nested(size_t depth, const std::string& inner) {
  std::string open, close;
  for (size_t i = 0; i < depth; ++i) {
    open += "<x>";
    close += "</x>";
  }
  return open + inner + close;
}

// The prefix belongs to schemes that were parsed but whose contents are refused. Rows stopped
// during parsing print other prefixes and spell out their whole message.
std::string refusal(const std::string& message) { return "scheme error: " + message; }

// The rows are built in a function because many are joined from the pieces above or from very long
// strings. In each row the name comes first, for the NamedCase base. The binaryBytes row gives its
// length of 5 explicitly, since a string built from the bare literal would end before the zero
// byte.
std::vector<HostileCase> hostileCases() {
  // 2 << 20 is 2097152, so this is a one followed by about two million zeros. That is far beyond
  // the largest double, about 1.8e308, so the coordinate is read as inf and refused as not finite.
  // The same limit explains linkLongerThanADouble: both ends at 1e308 are finite, but their
  // distance of 2e308 is not.
  const std::string megabyteOfDigits = "1" + std::string(2 << 20, '0');
  // Leading white space of any length is skipped before a number, so the node with this text in
  // front of 0 0 0 is accepted.
  const std::string megabyteOfSpace(2 << 20, ' ');
  // Begins with a space because it follows the setting's value in the message. The limit counts
  // scheme nodes and extra nodes together: in extraNodesPerEdgeJustTooMany one link gets 9999999
  // extra nodes, which with the 2 scheme nodes makes 10000001, one too many.
  const std::string tooMany = " gives more nodes than the 10000000 a system can hold";
  // Numbers appear in the messages as they were read. Link ids are 64 bits wide: -1 wraps to
  // 18446744073709551615, and a longer number is held at that same maximum. Grip ids, fixed ids
  // and extra-nodes-per-edge show a 32-bit maximum: -1, 4294967296 and 0x7FFFFFFFFFFF all appear
  // as 4294967295. A mass that is a word reads as 0. 1e-320 is printed as 9.99989e-321 because a
  // double that small keeps only a few digits.
  return {
      // XML that is not well formed.
      {"unclosedElement", scheme(kTwo, "<links>"), 3, "parse error in createNodeSystem: Start-end tags mismatch"},
      {"mismatchedEndTag", "<data><nodes default-mass=\"1\">" + kTwo + "</links></data>", 3,
       "parse error in createNodeSystem: Start-end tags mismatch"},
      {"attributeWithoutQuotes", "<data default-mass=1></data>", 3,
       "parse error in createNodeSystem: Error parsing element attribute"},
      {"binaryBytes", std::string("\x01\xff\xfe<\x00", 5), 3,
       "parse error in createNodeSystem: Could not determine tag type"},
      // Deep nesting: ignored where unknown elements are ignored, refused where it replaces the scheme.
      {"deepNestingBesideTheScheme", scheme(kTwo, kLinked + kNoExtra + nested(100000, "")), 0, "model builded"},
      {"deepNestingAroundTheScheme", nested(100000, scheme(kTwo)), 3, "couldn't find nessesary data"},
      {"deepNestingCutOff", "<data>" + nested(100000, "").substr(0, 300000), 3,
       "parse error in createNodeSystem: Start-end tags mismatch"},
      // Megabytes of node text: read as far as the numbers go.
      {"megabytesOfLeadingSpace", scheme("<node>" + megabyteOfSpace + "0 0 0</node>"), 0, "model builded"},
      {"megabyteNumberIsInfinite", scheme("<node>" + megabyteOfDigits + " 0 0</node>"), 3,
       refusal("node 0 lies at (inf, 0, 0); coordinates must be finite numbers")},
      // Masses that are not numbers or infinite.
      {"massNan", scheme("<node mass=\"nan\">0 0 0</node>"), 3,
       refusal("node 0 has mass nan; a node that is not fixed needs a positive mass")},
      {"defaultMassNan", scheme("<node>0 0 0</node>", "<links/>", " default-mass=\"nan\""), 3,
       refusal("node 0 has mass nan; a node that is not fixed needs a positive mass")},
      {"massInfinite", scheme(kTwo + "<node mass=\"inf\">2 0 0</node>"), 3,
       refusal("node 2 has mass inf; a node that is not fixed needs a finite mass")},
      {"massMinusInfinite", scheme("<node mass=\"-inf\">0 0 0</node>"), 3, "parse error: node mass is undefined"},
      {"massWord", scheme("<node mass=\"heavy\">0 0 0</node>"), 3,
       refusal("node 0 has mass 0; a node that is not fixed needs a positive mass")},
      {"fixedNodeMayHaveAnyMass", scheme("<node mass=\"nan\">0 0 0</node>", "<links/><fixed><node>0</node></fixed>"), 0,
       "model builded"},
      {"grippedNodeMassInfinite",
       scheme("<node mass=\"inf\">0 0 0</node>",
              "<links/><force value=\"1 0 0\"><node>0</node></force>"
              "<fixed><node>0</node></fixed>"),
       3, refusal("in \"force\": grip node 0 needs a positive finite mass")},
      // Coordinates that are not numbers or infinite.
      {"coordinateNan", scheme("<node>nan 0 0</node>"), 3,
       refusal("node 0 lies at (nan, 0, 0); coordinates must be finite numbers")},
      {"coordinateInfinity", scheme(kTwo + "<node>0 0 -infinity</node>"), 3,
       refusal("node 2 lies at (0, 0, -inf); coordinates must be finite numbers")},
      {"coordinateWords", scheme("<node>x y z</node>"), 3, "parse node error"},
      {"linkLongerThanADouble", scheme("<node>-1e308 0 0</node><node>1e308 0 0</node>", kLinked + kNoExtra), 3,
       refusal("link 0 1 is longer than a finite number")},
      {"forceValueInfinite", scheme(kTwo, "<links/><force value=\"inf 0 0\"><node>1</node></force>"), 3,
       refusal("in \"force\": the value (inf, 0, 0) is not finite")},
      {"gripValueNan", scheme(kTwo, "<links/><forces><grip value=\"0 nan 0\"><node>1</node></grip></forces>"), 3,
       refusal("in \"forces\": a grip value (0, nan, 0) is not finite")},
      {"centralStiffnessInfinite",
       scheme(kTwo, "<links/><forces><central center=\"0 0 0\" stiffness=\"inf\"/></forces>"), 3,
       refusal("in \"forces\": a central stiffness inf is not finite")},
      {"settingInfinite", scheme(kTwo, kLinked + "<settings><spring-stiffness>1e999</spring-stiffness></settings>"), 3,
       refusal("setting \"spring-stiffness\" is inf, not a finite number")},
      // Ids at and past the node count in every element that takes one.
      {"linkToTheCount", scheme(kTwo, "<links><link>0 2</link></links>"), 3,
       refusal("link 0 2 names a node that does not exist")},
      {"linkFromFarPast", scheme(kTwo, "<links><link>99999999999999999999999 1</link></links>"), 3,
       refusal("link 18446744073709551615 1 names a node that does not exist")},
      {"linkNegative", scheme(kTwo, "<links><link>0 -1</link></links>"), 3,
       refusal("link 0 18446744073709551615 names a node that does not exist")},
      {"forceNodeAtTheCount", scheme(kTwo, "<links/><force value=\"1 0 0\"><node>2</node></force>"), 3,
       refusal("in \"force\": grip node 2 does not exist")},
      {"forceNodeNegative", scheme(kTwo, "<links/><force value=\"1 0 0\"><node>-1</node></force>"), 3,
       refusal("in \"force\": grip node 4294967295 does not exist")},
      {"gripNodeAtTheCount", scheme(kTwo, "<links/><forces><grip value=\"1 0 0\"><node>2</node></grip></forces>"), 3,
       refusal("in \"forces\": grip node 2 does not exist")},
      {"gripNodePast32Bits",
       scheme(kTwo, "<links/><forces><grip value=\"1 0 0\"><node>4294967296</node></grip></forces>"), 3,
       refusal("in \"forces\": grip node 4294967295 does not exist")},
      // With one extra node on the link the system has three nodes: 2 is the extra node, 3 is past the end.
      {"fixedNodeAtTheCountWithExtraNodes", scheme(kTwo, kLinked + "<fixed><node>3</node></fixed>"), 3,
       refusal("fixed node 3 does not exist (the system has 3 nodes)")},
      {"fixedExtraNode", scheme(kTwo, kLinked + "<fixed><node>2</node></fixed>"), 0, "model builded"},
      {"fixedNodeNegative", scheme(kTwo, "<links/><fixed><node>-1</node></fixed>"), 3,
       refusal("fixed node 4294967295 does not exist (the system has 2 nodes)")},
      // Extra-node settings that would ask for more nodes than a machine holds.
      {"extraNodesPerEdgeLargest",
       scheme(kTwo, kLinked + "<settings><extra-nodes-per-edge>4294967295</extra-nodes-per-edge></settings>"), 3,
       refusal("extra-nodes-per-edge 4294967295" + tooMany)},
      {"extraNodesPerEdgePast32Bits",
       scheme(kTwo, kLinked + "<settings><extra-nodes-per-edge>0x7FFFFFFFFFFF</extra-nodes-per-edge></settings>"), 3,
       refusal("extra-nodes-per-edge 4294967295" + tooMany)},
      {"extraNodesPerEdgeNegative",
       scheme(kTwo, kLinked + "<settings><extra-nodes-per-edge>-1</extra-nodes-per-edge></settings>"), 3,
       refusal("extra-nodes-per-edge 4294967295" + tooMany)},
      {"extraNodesPerEdgeJustTooMany",
       scheme(kTwo, kLinked + "<settings><extra-nodes-per-edge>9999999</extra-nodes-per-edge></settings>"), 3,
       refusal("extra-nodes-per-edge 9999999" + tooMany)},
      {"unitsPerExtraNodeTiny",
       scheme(kTwo, kLinked + "<settings><constant-extra-nodes>no</constant-extra-nodes>"
                              "<units-per-extra-node>1e-300</units-per-extra-node></settings>"),
       3, refusal("units-per-extra-node 1e-300" + tooMany)},
      {"unitsPerExtraNodeSubnormal",
       scheme(kTwo, kLinked + "<settings><constant-extra-nodes>no</constant-extra-nodes>"
                              "<units-per-extra-node>1e-320</units-per-extra-node></settings>"),
       3, refusal("units-per-extra-node 9.99989e-321" + tooMany)},
      {"unitsPerExtraNodeNegative",
       scheme(kTwo, kLinked + "<settings><constant-extra-nodes>no</constant-extra-nodes>"
                              "<units-per-extra-node>-1</units-per-extra-node></settings>"),
       3, refusal("units-per-extra-node must be positive, not -1")},
      {"unitsPerExtraNodeNan",
       scheme(kTwo, kLinked + "<settings><constant-extra-nodes>no</constant-extra-nodes>"
                              "<units-per-extra-node>nan</units-per-extra-node></settings>"),
       3, refusal("setting \"units-per-extra-node\" is nan, not a finite number")},
  };
}

using HostileSchemes = testsupport::CaseTable<HostileCase>;

// Leaves out one closing line break, then takes what follows the break before it. For "a\nb\n" end
// is 3, the search from index 2 finds the break at 1, and the result is "b". Text without any
// break is returned whole, and output that ends in an empty line gives an empty string.
std::string lastLine(const std::string& out) {
  // back() is undefined on an empty string, so this check must come first.
  if (out.empty()) return std::string();
  const size_t end = out.back() == '\n' ? out.size() - 1 : out.size();
  const size_t start = out.rfind('\n', end - 1);
  return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

// Each row is run as a process of its own in a fresh directory, so a crash or a hang fails that
// row and leaves the others to run.
TEST_P(HostileSchemes, refuseWithOneMessageOrRun) {
  const HostileCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "s.xml", c.scheme);
  // -e=0 stops an accepted scheme right after its first record; the reader's part is what is under test.
  const RunResult r = dir.run({"-e=0", "s.xml"});
  // A run ended by a signal gives 128 plus the signal number and one killed at the time bound
  // gives -1, so neither can pass for the expected 0 or 3.
  EXPECT_EQ(r.code, c.code);
  // Standard error holds nothing but the reader's own diagnostics of the scheme, and the files written.
  std::istringstream err(withoutWrittenFiles(r.err));
  // No diagnostics at all is accepted too; a line is checked only for its prefix, which must name
  // the scheme file.
  for (std::string line; std::getline(err, line);)
    EXPECT_TRUE(line.rfind("warning: s.xml:", 0) == 0 || line.rfind("error: s.xml:", 0) == 0) << line;
  if (c.code == 0) {
    // An accepted run may go on printing after this line, so it is searched for anywhere in the
    // output. The line breaks on both sides make it match as a complete line.
    EXPECT_NE(r.out.find("\n" + c.lastLine + "\n"), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_EQ(dir.filesEndingWith(".sol").size(), 1u);
  } else {
    // The message is the last thing printed, and no output file was started.
    EXPECT_EQ(lastLine(r.out), c.lastLine);
    // The scheme must be the only file left, so a refusal has to come before any output file is
    // opened.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"s.xml"});
  }
}

// googletest needs the generated names to be unique and made of letters, digits and underscores,
// which a new row must respect.
INSTANTIATE_TEST_SUITE_P(Table, HostileSchemes, ::testing::ValuesIn(hostileCases()), testsupport::caseName);

// The diagram run reads schemes through the same reader and refuses them the same way.
TEST(HostileSchemes, diagramRunRefusesANonFiniteCoordinate) {
  TempDir dir;
  // The grip is valid, with a finite pull on a node that exists, so the infinite y coordinate is
  // the one thing left to refuse. Both diagram settings are valid as well, since a bad one would
  // end the run with code 4 instead of 3.
  writeFile(dir / "s.xml", scheme("<node>0 inf 0</node>", "<links/><force value=\"1 0 0\"><node>0</node></force>"));
  const RunResult r = dir.run({"diagram", "-df=0.1", "-eps=0.001", "s.xml"});
  EXPECT_EQ(r.code, 3);
  // Looking at the last line alone passes over the announcement that a diagram run prints first,
  // so the message can be compared exactly with the one a plain run gives.
  EXPECT_EQ(lastLine(r.out), refusal("node 0 lies at (0, inf, 0); coordinates must be finite numbers"));
  EXPECT_EQ(dir.files(), std::vector<std::string>{"s.xml"});
}
