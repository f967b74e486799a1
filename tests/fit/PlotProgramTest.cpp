// flexon-plot end to end: real runs of flexon-model drawn by real gnuplot, the pictures checked as PNG and SVG.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <pugixml.hpp>
#include <thread>

#include "FitSupport.h"

using fittest::readFile;
using fittest::RunResult;
using fittest::straightChain;
using fittest::TempDir;
using fittest::writeFile;
namespace fs = std::filesystem;

namespace {

uint32_t bigEndian(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint32_t(uint8_t(b[at + 3]));
}

// A PNG file: the signature, an IHDR chunk first, chunks that fit the file end to end, IDAT data, IEND last.
::testing::AssertionResult isPng(const std::string& bytes, uint32_t width, uint32_t height) {
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) return ::testing::AssertionFailure() << "no PNG signature";
  size_t at = 8;
  std::string first, last;
  bool data = false;
  while (at + 12 <= bytes.size()) {
    const uint32_t length = bigEndian(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    if (first.empty()) first = type;
    if (type == "IHDR" && (bigEndian(bytes, at + 8) != width || bigEndian(bytes, at + 12) != height))
      return ::testing::AssertionFailure() << "size " << bigEndian(bytes, at + 8) << "x" << bigEndian(bytes, at + 12);
    data = data || (type == "IDAT" && length > 0);
    last = type;
    at += 12 + size_t(length);
  }
  if (first != "IHDR" || last != "IEND" || at != bytes.size() || !data)
    return ::testing::AssertionFailure() << "chunks: first " << first << ", last " << last << ", end " << at << " of "
                                         << bytes.size();
  return ::testing::AssertionSuccess();
}

// An SVG file: well-formed XML with an svg root; every text it shows, joined.
::testing::AssertionResult isSvg(const std::string& bytes, std::string& texts) {
  pugi::xml_document doc;
  const auto parsed = doc.load_buffer(bytes.data(), bytes.size());
  if (!parsed) return ::testing::AssertionFailure() << "not XML: " << parsed.description();
  if (std::string(doc.document_element().name()) != "svg") return ::testing::AssertionFailure() << "root not svg";
  for (const auto& t : doc.select_nodes("//text")) texts += std::string(t.node().child_value()) + "|";
  for (const auto& t : doc.select_nodes("//text/tspan")) texts += std::string(t.node().child_value()) + "|";
  return ::testing::AssertionSuccess();
}

// A diagram run of the reduced-units chain (kB T / P = 1, four segments of 1) under `scheme`.
std::string diagramRun(const TempDir& dir, const std::string& scheme) {
  writeFile(dir / scheme, straightChain(4, 1.0, 4.1419464e-21, 1, 2));
  const RunResult model = dir.run(FLEXON_MODEL_BIN, {"diagram", "-df=0.2", "-eps=1e-9", scheme});
  EXPECT_EQ(model.code, 0) << model.out.substr(0, 1000);
  for (const auto& entry : fs::directory_iterator(dir.path))
    if (entry.path().extension() == ".grm") return entry.path().filename().string();
  return "";
}

}  // namespace

// One command draws the rests, the fitted curve and the scheme's law, labelled, as PNG and SVG; a name full of
// quotes, ampersands, angle brackets and a command substitution reaches the title as it is and runs nothing.
TEST(PlotProgram, diagramAsPngAndSvg) {
  TempDir dir;
  const std::string scheme = "it's \"q\" & <b> $(touch x).xml";
  const std::string grm = diagramRun(dir, scheme);
  ASSERT_FALSE(grm.empty());
  const RunResult r = dir.run(FLEXON_PLOT_BIN, {grm});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string base = grm.substr(0, grm.size() - 4);
  EXPECT_EQ(r.out, base + ".png\n" + base + ".svg\n");
  EXPECT_TRUE(isPng(readFile(dir / (base + ".png")), 960, 640));
  std::string texts;
  ASSERT_TRUE(isSvg(readFile(dir / (base + ".svg")), texts));
  EXPECT_NE(texts.find("Force-extension of " + grm), std::string::npos) << texts;
  EXPECT_NE(texts.find("extension beyond the built length (m)"), std::string::npos) << texts;
  EXPECT_NE(texts.find("force (N)"), std::string::npos) << texts;
  EXPECT_NE(texts.find("fit: Lp = 4.1419e-21 ± "), std::string::npos) << texts;
  EXPECT_NE(texts.find("scheme's law: Lp = 4.1419e-21 m, Lc = 4 m"), std::string::npos) << texts;
  EXPECT_NE(texts.find("rests recorded by flexon-model (11)"), std::string::npos) << texts;
  // Nothing but the scheme, its run's outputs and the two pictures.
  EXPECT_FALSE(fs::exists(dir / "x"));
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path)) files += entry.is_regular_file();
  EXPECT_EQ(files, 5u);

  // On a logarithmic force axis the zero-force rest drops out and the curves start below the smallest force.
  const RunResult log = dir.run(FLEXON_PLOT_BIN, {"--log-force", "--format=svg", "-o", "log", grm});
  ASSERT_EQ(log.code, 0) << log.err;
  std::string logTexts;
  ASSERT_TRUE(isSvg(readFile(dir / "log.svg"), logTexts));
  EXPECT_NE(logTexts.find("|0.1|"), std::string::npos) << logTexts;
  EXPECT_EQ(texts.find("|0.1|"), std::string::npos) << texts;
}

// A line break in a name would end a gnuplot command: the title shows it as a space, and the picture is drawn.
TEST(PlotProgram, lineBreakInTheName) {
  TempDir dir;
  const std::string grm = diagramRun(dir, "two\nlines.xml");
  ASSERT_FALSE(grm.empty());
  const RunResult r = dir.run(FLEXON_PLOT_BIN, {"--format=svg", grm});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string texts;
  ASSERT_TRUE(isSvg(readFile(dir / (grm.substr(0, grm.size() - 4) + ".svg")), texts));
  std::string shown = grm;
  shown[3] = ' ';
  EXPECT_NE(texts.find("Force-extension of " + shown), std::string::npos) << texts;
}

// --sol draws the grip's move along the pull against time from an animation run.
TEST(PlotProgram, pulledEndOfAnAnimation) {
  TempDir dir;
  writeFile(dir / "pull.xml", straightChain(4, 1.0, 4.1419464e-21, 1, 1));
  const RunResult model = dir.run(FLEXON_MODEL_BIN, {"-e=2", "pull.xml"});
  ASSERT_EQ(model.code, 0) << model.out.substr(0, 1000);
  std::string sol;
  for (const auto& entry : fs::directory_iterator(dir.path))
    if (entry.path().extension() == ".sol") sol = entry.path().filename().string();
  ASSERT_FALSE(sol.empty());
  const RunResult r = dir.run(FLEXON_PLOT_BIN, {"--sol", sol, "-o", "motion"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "motion.png\nmotion.svg\n");
  EXPECT_TRUE(isPng(readFile(dir / "motion.png"), 960, 640));
  std::string texts;
  ASSERT_TRUE(isSvg(readFile(dir / "motion.svg"), texts));
  EXPECT_NE(texts.find("Pulled end of " + sol), std::string::npos) << texts;
  EXPECT_NE(texts.find("time"), std::string::npos) << texts;

  // A solution of another scheme is refused.
  writeFile(dir / "other.xml", straightChain(2, 1.0, 4.1419464e-21, 1, 1));
  const RunResult other = dir.run(FLEXON_PLOT_BIN, {"--sol", sol, "other.xml"});
  EXPECT_EQ(other.code, 3);
  EXPECT_NE(other.err.find("belongs to another scheme (5 nodes, the scheme builds 3)"), std::string::npos) << other.err;
}

// What cannot be drawn or written says so with its own exit code and leaves no picture behind; a fit that fails
// still leaves the points and the scheme's law to draw.
TEST(PlotProgram, failuresAndPartialPlots) {
  TempDir dir;
  writeFile(dir / "s.xml", straightChain(4, 1.0, 4.1419464e-21, 1, 2));
  const std::string grm = "s.xml_2026.01.01_00-00-00.grm";
  writeFile(dir / grm, "0 0\n0.5 0.27473\n1 0.443307\n");

  const RunResult noGnuplot = dir.run(FLEXON_PLOT_BIN, {grm}, {"PATH=" + (dir / "empty-path").string()});
  EXPECT_EQ(noGnuplot.code, 6);
  EXPECT_NE(noGnuplot.err.find("gnuplot was not found"), std::string::npos) << noGnuplot.err;

  const RunResult unwritable = dir.run(FLEXON_PLOT_BIN, {grm, "-o", "no/such/dir/p"});
  EXPECT_EQ(unwritable.code, 7);
  EXPECT_NE(unwritable.err.find("no/such/dir/p.png: cannot be written"), std::string::npos) << unwritable.err;

  const RunResult svgOnly = dir.run(FLEXON_PLOT_BIN, {"--format=svg", grm});
  EXPECT_EQ(svgOnly.code, 0) << svgOnly.err;
  EXPECT_NE(svgOnly.err.find("warning: no fitted curve: too few points"), std::string::npos) << svgOnly.err;
  EXPECT_EQ(svgOnly.out, "s.xml_2026.01.01_00-00-00.svg\n");
  std::string texts;
  ASSERT_TRUE(isSvg(readFile(dir / "s.xml_2026.01.01_00-00-00.svg"), texts));
  EXPECT_EQ(texts.find("fit: "), std::string::npos) << texts;
  EXPECT_NE(texts.find("scheme's law"), std::string::npos) << texts;
  EXPECT_FALSE(fs::exists(dir / "s.xml_2026.01.01_00-00-00.png"));

  writeFile(dir / "far.grm", "0 0\n5 1\n");
  const RunResult mismatch = dir.run(FLEXON_PLOT_BIN, {"s.xml", "far.grm"});
  EXPECT_EQ(mismatch.code, 3);
  EXPECT_NE(mismatch.err.find("comes from another scheme"), std::string::npos) << mismatch.err;
  EXPECT_FALSE(fs::exists(dir / "far.png"));
}

namespace {

struct HostilePlot {
  const char* name;
  std::string scheme;             // the scheme's file name, which the diagram's name and the title carry
  std::vector<std::string> args;  // before the diagram
  std::string output;             // the picture's name; empty: the diagram's without .grm
};

void PrintTo(const HostilePlot& c, std::ostream* os) { *os << c.name; }

const HostilePlot kHostilePlots[] = {
    {"twoAdjacentQuotes", "a''b.xml", {}, ""},
    {"fourQuotes", "''''.xml", {}, ""},
    // Inside gnuplot's strings: a backquote runs a command, '@' a macro, a backslash an escape.
    {"gnuplotSyntax", "q\" \\ `touch y` $HOME @x \\0561 \\n.xml", {}, ""},
    {"controlCharacters",
     "t\x1b]0;T\x07 \xc2\x9b"
     "31m.xml",
     {},
     ""},
    // CLI11 reads "-o=x" as "=x"; it names x, as --output=x does.
    {"shortOutputWithEquals", "s.xml", {"-o=x"}, "x"},
    {"shortOutputStartingWithEquals", "s.xml", {"-o", "=y"}, "=y"},
};

class HostilePlots : public ::testing::TestWithParam<HostilePlot> {};

// The title shows the name as it is (control characters as spaces), nothing is run from it, the picture lands
// where it was asked for, and no control character reaches standard error.
TEST_P(HostilePlots, drawnAsNamed) {
  TempDir dir;
  const HostilePlot& c = GetParam();
  const std::string grm = diagramRun(dir, c.scheme);
  ASSERT_FALSE(grm.empty());
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--format=svg", grm});
  const RunResult r = dir.run(FLEXON_PLOT_BIN, args);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string picture = (c.output.empty() ? grm.substr(0, grm.size() - 4) : c.output) + ".svg";
  EXPECT_EQ(r.out, picture + "\n");
  std::string texts;
  ASSERT_TRUE(isSvg(readFile(dir / picture), texts));
  std::string shown = grm;
  for (size_t at; (at = shown.find("\xc2\x9b")) != std::string::npos;) shown.replace(at, 2, " ");
  for (char& ch : shown)
    if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
  EXPECT_NE(texts.find("Force-extension of " + shown + "|"), std::string::npos) << texts;
  EXPECT_FALSE(fs::exists(dir / "y"));
  EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Table, HostilePlots, ::testing::ValuesIn(kHostilePlots),
                         [](const auto& i) { return std::string(i.param.name); });

// An escape sequence inside a diagram (here one that would set the terminal's title) is shown, not sent.
TEST(PlotProgram, controlBytesOfTheInputShownVisibly) {
  TempDir dir;
  writeFile(dir / "s.xml", straightChain(4, 1.0, 4.1419464e-21, 1, 2));
  writeFile(dir / "bad.grm", "0 0\n0.5 \x1b]0;PWNED\x07\n");
  const RunResult r = dir.run(FLEXON_PLOT_BIN, {"s.xml", "bad.grm"});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("]0;PWNED\\x"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << r.err;
}

// A picture asked for through a symbolic link lands in the file the link names, and the link stays; one asked
// for on a FIFO is written into the pipe, which stays a pipe.
TEST(PlotProgram, picturesGoThroughLinksAndIntoPipes) {
  TempDir dir;
  const std::string grm = diagramRun(dir, "s.xml");
  ASSERT_FALSE(grm.empty());
  fs::create_symlink("real.svg", dir / "link.svg");
  const RunResult linked = dir.run(FLEXON_PLOT_BIN, {"--format=svg", "-o", "link", grm});
  ASSERT_EQ(linked.code, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.svg"));
  std::string texts;
  EXPECT_TRUE(isSvg(readFile(dir / "real.svg"), texts));

  ASSERT_EQ(mkfifo((dir / "pipe.svg").c_str(), 0600), 0);
  // The pipe is read while the plot writes it: a picture may be larger than a pipe holds.
  std::string received;
  std::thread reader([&] {
    const int fd = open((dir / "pipe.svg").c_str(), O_RDONLY);
    if (fd < 0) return;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    close(fd);
  });
  const RunResult piped = dir.run(FLEXON_PLOT_BIN, {"--format=svg", "-o", "pipe", grm});
  // Should the plot never have opened the pipe, this ends the reader's wait.
  const int unblock = open((dir / "pipe.svg").c_str(), O_WRONLY | O_NONBLOCK);
  if (unblock >= 0) close(unblock);
  reader.join();
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.svg"));
  EXPECT_TRUE(isSvg(received, texts));
}

}  // namespace
