// The option table: which words each mode takes, values read in full, the last of a repeated option winning.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CaseTable.h"
#include "RunOptions.h"

namespace {

// Takes the words by value because argv needs writable char pointers. They point into args, which
// is destroyed on return, so what the tests read afterwards from options or the result must not
// refer to them.
ParseResult parse(RunMode mode, std::vector<std::string> args, RunOptions& options) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // Only the option words are passed, with no program name in front as main's argv has; an empty
  // list gives a count of 0.
  return parseRunOptions(mode, static_cast<int>(argv.size()), argv.data(), options);
}

// The table fills the fields by position, so their order matters. The refused word must stand last
// in args, since the test compares the reported argument with args.back().
struct RefusalCase : testsupport::NamedCase {
  RunMode mode;
  std::vector<std::string> args;
  ParseOutcome outcome;
  // Compared only when the outcome is Unknown; in BadValue rows it is a filler.
  bool unknownIsKey;
};

using OptionRefusals = testsupport::CaseTable<RefusalCase>;

}  // namespace

// Both objects start out identical, so the differing delta, 0.015 against 0.01, shows that parsing
// applies the mode's defaults even with no words given.
TEST(RunOptions, defaultsOfEachMode) {
  RunOptions animation, diagram;
  ASSERT_EQ(parse(RunMode::Animation, {}, animation).outcome, ParseOutcome::Parsed);
  ASSERT_EQ(parse(RunMode::Diagram, {}, diagram).outcome, ParseOutcome::Parsed);
  EXPECT_EQ(animation.delta, 0.015);
  EXPECT_EQ(diagram.delta, 0.01);
  EXPECT_EQ(animation.endTime, 15.0);
  EXPECT_EQ(diagram.compareInterval, 10);
  EXPECT_FALSE(diagram.forceStepSeen);
  EXPECT_EQ(diagram.rest, "strain");
  EXPECT_EQ(diagram.forceFactor, 0.0);
  // Neither progress switch was given: -1 stays distinct from the 1 that --progress sets.
  EXPECT_EQ(animation.progress, -1);
}

TEST(RunOptions, valuesSwitchesAndTheLastOfARepeatedOption) {
  RunOptions o;
  // Two settings are given twice: -df ends at 0.25, not 0.5, and --progress overrides the
  // --no-progress before it.
  const ParseResult r = parse(RunMode::Diagram,
                              {"-df=0.5", "-eps=1e-3", "-df=0.25", "--compare_step_interval=7", "--rest=equilibrium",
                               "--force-factor=1.5", "--fixeddir", "--no-progress", "--progress", "-d=2e-3"},
                              o);
  ASSERT_EQ(r.outcome, ParseOutcome::Parsed) << r.message;
  EXPECT_EQ(o.forceStep, 0.25);
  EXPECT_TRUE(o.forceStepSeen);
  // Exact comparison: the text must convert to the very double the compiler makes of the literal.
  EXPECT_EQ(o.vepsilon, 1e-3);
  EXPECT_TRUE(o.vepsilonSeen);
  EXPECT_EQ(o.compareInterval, 7);
  EXPECT_TRUE(o.compareIntervalSeen);
  EXPECT_EQ(o.rest, "equilibrium");
  EXPECT_EQ(o.forceFactor, 1.5);
  EXPECT_TRUE(o.fixedDirection);
  EXPECT_EQ(o.progress, 1);
  EXPECT_EQ(o.delta, 2e-3);
}

TEST_P(OptionRefusals, stopAtTheFirstRefusedWord) {
  const RefusalCase& c = GetParam();
  RunOptions o;
  const ParseResult r = parse(c.mode, c.args, o);
  EXPECT_EQ(r.outcome, c.outcome);
  EXPECT_EQ(r.argument, c.args.back());
  if (c.outcome == ParseOutcome::Unknown) {
    EXPECT_EQ(r.unknownIsKey, c.unknownIsKey);
  }
  if (c.outcome == ParseOutcome::BadValue) {
    EXPECT_NE(r.message.find(c.args.back()), std::string::npos);
  }
}

// BadValue rows use keys the mode knows: "-eps=1e-3," starts with a good number and fails on the
// comma, and the twenty-digit count exceeds a 64-bit long. "-E=3" is Unknown although "-e=" gets
// as far as its value.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionRefusals,
    ::testing::Values(
        RefusalCase{"switchWithValue", RunMode::Animation, {"--nodecoords=1"}, ParseOutcome::Unknown, true},
        RefusalCase{"valueWithoutEquals", RunMode::Animation, {"-s"}, ParseOutcome::Unknown, false},
        RefusalCase{"diagramKeyInAnimation", RunMode::Animation, {"-df=1"}, ParseOutcome::Unknown, true},
        RefusalCase{"animationKeyInDiagram", RunMode::Diagram, {"-df=1", "-e=3"}, ParseOutcome::Unknown, true},
        RefusalCase{"diagramSwitchInAnimation", RunMode::Animation, {"--fixeddir"}, ParseOutcome::Unknown, false},
        RefusalCase{"caseMatters", RunMode::Animation, {"-E=3"}, ParseOutcome::Unknown, true},
        RefusalCase{"emptyValue", RunMode::Animation, {"-e="}, ParseOutcome::BadValue, false},
        RefusalCase{"trailingText", RunMode::Diagram, {"-eps=1e-3,"}, ParseOutcome::BadValue, false},
        RefusalCase{"trailingSpace", RunMode::Animation, {"-d=0.1 "}, ParseOutcome::BadValue, false},
        RefusalCase{
            "countWithFraction", RunMode::Diagram, {"--compare_step_interval=1.5"}, ParseOutcome::BadValue, false},
        RefusalCase{"countPastLong",
                    RunMode::Diagram,
                    {"--compare_step_interval=99999999999999999999"},
                    ParseOutcome::BadValue,
                    false}),
    testsupport::caseName);

TEST(RunOptions, helpListsEachOptionUnderItsModes) {
  std::ostringstream help;
  printOptionHelp(help);
  const std::string text = help.str();
  // The newlines on both sides match a heading only as a whole line.
  const size_t animationStart = text.find("\nAnimation options:\n"), diagramStart = text.find("\nDiagram options:\n");
  ASSERT_NE(animationStart, std::string::npos);
  ASSERT_NE(diagramStart, std::string::npos);
  // Relies on the animation list coming first; the diagram part then runs to the end of the text.
  const std::string animation = text.substr(animationStart, diagramStart - animationStart);
  const std::string diagram = text.substr(diagramStart);
  // -d belongs to both modes; the diagram list names it too.
  EXPECT_NE(animation.find("\n  -d=X "), std::string::npos);
  EXPECT_NE(diagram.find("\n  -d=X "), std::string::npos);
  EXPECT_NE(diagram.find("\n  -df=X "), std::string::npos);
  // Searched without the line start, so "-df=" may not appear even inside another animation
  // option's description.
  EXPECT_EQ(animation.find("-df="), std::string::npos);
  EXPECT_EQ(diagram.find("\n  -e=X "), std::string::npos);
}
