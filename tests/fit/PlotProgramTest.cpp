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
  // kB T / P = 1: reduced units, kB T the unit of energy, so that the persistence length is 1 / (kB T / P).
  EXPECT_NE(texts.find("Force-extension of " + grm), std::string::npos) << texts;
  EXPECT_NE(texts.find("extension beyond the built length (reduced units)"), std::string::npos) << texts;
  EXPECT_NE(texts.find("force (reduced units)"), std::string::npos) << texts;
  const size_t fitted = texts.find("fit: Lp = ");
  ASSERT_NE(fitted, std::string::npos) << texts;
  EXPECT_NEAR(std::atof(texts.c_str() + fitted + 10), 1.0, 1e-3) << texts;
  EXPECT_NE(texts.find("scheme's law: Lp = 1, Lc = 4|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("rests recorded by flexon-model (11)"), std::string::npos) << texts;
  EXPECT_NE(texts.find("data - fit (reduced units)"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("(N)"), std::string::npos) << texts;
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

  // Units given are the units shown: the same run read in SI units, and a title of the user's.
  const RunResult si = dir.run(FLEXON_PLOT_BIN, {"--units=N,m", "--format=svg", "-o", "si", "--title", "Mine", grm});
  ASSERT_EQ(si.code, 0) << si.err;
  std::string siTexts;
  ASSERT_TRUE(isSvg(readFile(dir / "si.svg"), siTexts));
  EXPECT_NE(siTexts.find("|Mine|"), std::string::npos) << siTexts;
  EXPECT_NE(siTexts.find("extension beyond the built length (m)"), std::string::npos) << siTexts;
  EXPECT_NE(siTexts.find("force (N)"), std::string::npos) << siTexts;
  EXPECT_NE(siTexts.find("scheme's law: Lp = 4.1419e-21 m, Lc = 4 m"), std::string::npos) << siTexts;
  EXPECT_NE(siTexts.find("data - fit (m)"), std::string::npos) << siTexts;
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

namespace {

// Where the points of an SVG picture lie, in pixels: the drawn points (gnuplot's filled circles) outside the key,
// and the frame of the plot, the largest rectangle drawn.
struct PictureGeometry {
  double top = 0, bottom = 0;  // of the frame; y grows downwards
  std::vector<std::pair<double, double>> points;
};

PictureGeometry geometryOf(const std::string& svg) {
  pugi::xml_document doc;
  doc.load_buffer(svg.data(), svg.size());
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  for (const auto& p : doc.select_nodes("//path")) {
    std::string d = p.node().attribute("d").value();
    if (d.find('Z') == std::string::npos) continue;
    std::replace(d.begin(), d.end(), ',', ' ');
    std::istringstream in(d);
    std::vector<double> xy;
    for (std::string word; in >> word;)
      if (word[0] == 'M' || word[0] == 'L')
        xy.push_back(std::atof(word.c_str() + 1)), in >> word, xy.push_back(std::atof(word.c_str()));
    if (xy.size() != 10) continue;
    Box b{1e9, 1e9, -1e9, -1e9};
    for (size_t i = 0; i < xy.size(); i += 2)
      b = {std::min(b.x0, xy[i]), std::min(b.y0, xy[i + 1]), std::max(b.x1, xy[i]), std::max(b.y1, xy[i + 1])};
    boxes.push_back(b);
  }
  PictureGeometry g;
  if (boxes.empty()) return g;
  const auto area = [](const Box& b) { return (b.x1 - b.x0) * (b.y1 - b.y0); };
  const Box frame =
      *std::max_element(boxes.begin(), boxes.end(), [&](const Box& a, const Box& b) { return area(a) < area(b); });
  g.top = frame.y0;
  g.bottom = frame.y1;
  for (const auto& u : doc.select_nodes("//use")) {
    if (std::string(u.node().attribute("xlink:href").value()) != "#gpPt6") continue;
    double x = 0, y = 0;
    if (std::sscanf(u.node().attribute("transform").value(), "translate(%lf,%lf)", &x, &y) != 2) continue;
    bool inKey = false;
    for (const Box& b : boxes)
      inKey = inKey || (area(b) < area(frame) && x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1);
    if (!inKey) g.points.emplace_back(x, y);
  }
  return g;
}

// The gap between the highest point and the frame's top, as a share of the frame's height.
double headroom(const PictureGeometry& g) {
  double highest = g.bottom;
  for (const auto& p : g.points) highest = std::min(highest, p.second);
  return (highest - g.top) / (g.bottom - g.top);
}

}  // namespace

// The top rest (force 2, which is a tic of the autoscaled axis) lies below the frame, not on it, on a linear and a
// logarithmic force axis alike.
TEST(PlotProgram, theYRangeNeverCutsTheTopPoint) {
  TempDir dir;
  const std::string grm = diagramRun(dir, "s.xml");
  ASSERT_FALSE(grm.empty());
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--log-force"}}) {
    std::vector<std::string> args = {"--model=none", "--format=svg", "-o", "h"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(grm);
    const RunResult r = dir.run(FLEXON_PLOT_BIN, args);
    ASSERT_EQ(r.code, 0) << r.err;
    const PictureGeometry g = geometryOf(readFile(dir / "h.svg"));
    ASSERT_GE(g.points.size(), 10u);
    EXPECT_GT(headroom(g), 0.04) << (extra.empty() ? "linear" : "logarithmic");
  }
}

// Several diagrams are drawn as curves of their own, named after their schemes, or after their diagrams when
// they share one, or as --label says; the pictures need a name of their own. A diagram without a stamp is read
// after the scheme named before it.
TEST(PlotProgram, overlayOfSeveralDiagrams) {
  TempDir dir;
  const std::string a = diagramRun(dir, "a.xml");
  ASSERT_FALSE(a.empty());
  writeFile(dir / "b.xml", straightChain(2, 1.0, 4.1419464e-21, 1, 1));
  ASSERT_EQ(dir.run(FLEXON_MODEL_BIN, {"diagram", "-df=0.25", "-eps=1e-9", "b.xml"}).code, 0);
  std::string b;
  for (const auto& entry : fs::directory_iterator(dir.path))
    if (entry.path().extension() == ".grm" && entry.path().filename().string().rfind("b.xml", 0) == 0)
      b = entry.path().filename().string();
  ASSERT_FALSE(b.empty());
  fs::copy_file(dir / b, dir / "plain.grm");

  const RunResult unnamed = dir.run(FLEXON_PLOT_BIN, {a, b});
  EXPECT_EQ(unnamed.code, 2);
  EXPECT_NE(unnamed.err.find("an overlay of several diagrams needs the pictures' name: -o BASE"), std::string::npos)
      << unnamed.err;

  const RunResult r = dir.run(FLEXON_PLOT_BIN, {"--format=svg", "-o", "both", a, "b.xml", "plain.grm"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "both.svg\n");
  std::string texts;
  ASSERT_TRUE(isSvg(readFile(dir / "both.svg"), texts));
  EXPECT_NE(texts.find("|a.xml|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("|b.xml|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Force-extension of 2 diagrams|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("force (reduced units)"), std::string::npos) << texts;
  // 11 rests of a and 5 of b, each a point of its curve.
  EXPECT_EQ(geometryOf(readFile(dir / "both.svg")).points.size(), 16u);

  const RunResult same = dir.run(FLEXON_PLOT_BIN, {"--format=svg", "-o", "same", b, "b.xml", "plain.grm"});
  ASSERT_EQ(same.code, 0) << same.err;
  ASSERT_TRUE(isSvg(readFile(dir / "same.svg"), texts));
  EXPECT_NE(texts.find("|" + b + "|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("|plain.grm|"), std::string::npos) << texts;

  const RunResult labelled =
      dir.run(FLEXON_PLOT_BIN, {"--format=svg", "-o", "l", "--label=long", "--label", "short", a, b});
  ASSERT_EQ(labelled.code, 0) << labelled.err;
  ASSERT_TRUE(isSvg(readFile(dir / "l.svg"), texts));
  EXPECT_NE(texts.find("|long|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("|short|"), std::string::npos) << texts;

  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  };
  const Refusal refusals[] = {
      {{"-o", "x", "--label=one", a, b}, "2 diagrams but 1 --label"},
      {{"-o", "x", a, b, "b.xml"}, "b.xml is followed by no diagram"},
      {{"-o", "x", a, "plain.grm", b}, "plain.grm: the name carries no run stamp"},
      {{"-o", "x", "--sta", "s.sta", a, b}, "--sta names the rest states of one diagram"},
  };
  for (const auto& refusal : refusals) {
    const RunResult refused = dir.run(FLEXON_PLOT_BIN, refusal.args);
    EXPECT_EQ(refused.code, 2) << refusal.message;
    EXPECT_NE(refused.err.find(refusal.message), std::string::npos) << refused.err;
  }
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

namespace {

// σxy = μ γ + c γ³ in eleven even steps of 0.05, with a column the header adds at the end.
std::string shearTable(double mu, double c) {
  std::string text = "# gamma sxx syy szz sxy sxz syz energy bonds\n";
  char row[256];
  for (int i = 0; i <= 10; ++i) {
    const double g = 0.05 * i;
    std::snprintf(row, sizeof row, "%.10g %.10g %.10g 0 %.10g 0 0 %.10g 7\n", g, 0.1 * g * g, 0.2 * g * g,
                  mu * g + c * g * g * g, 0.5 * mu * g * g);
    text += row;
  }
  return text;
}

}  // namespace

// A box run's table, written here by hand: the stress-strain curve in the units the box and --units give, the
// differential modulus at the inner rows on a logarithmic axis, the mean normal stress of a .strain table.
TEST(PlotProgram, shearTables) {
  TempDir dir;
  const std::string base = "lat.xml_2026.12.26_10-00-00";
  writeFile(dir / (base + ".shear"), shearTable(std::sqrt(3.0) / 4, 20));
  writeFile(dir / (base + ".box"), "box_size 10 8.660254037844386 0\nbox_tilt 0 0 0\nbox_periodic x y\n");

  RunResult r = dir.run(FLEXON_PLOT_BIN, {"--shear", base + ".shear"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, base + "_shear.png\n" + base + "_shear.svg\n");
  EXPECT_TRUE(isPng(readFile(dir / (base + "_shear.png")), 960, 640));
  std::string texts;
  ASSERT_TRUE(isSvg(readFile(dir / (base + "_shear.svg")), texts));
  EXPECT_NE(texts.find("Stress-strain curve of " + base + ".shear|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("shear strain γ|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("shear stress σxy (reduced units)|"), std::string::npos) << texts;
  const PictureGeometry stress = geometryOf(readFile(dir / (base + "_shear.svg")));
  EXPECT_EQ(stress.points.size(), 11u);
  EXPECT_GT(headroom(stress), 0.04);

  // Two periodic axes: force per length; the modulus leaves out the first and last rows.
  r = dir.run(FLEXON_PLOT_BIN, {"--shear", base + ".shear", "--modulus", "--units=pN,nm", "--format=svg"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, base + "_shear_modulus.svg\n");
  ASSERT_TRUE(isSvg(readFile(dir / (base + "_shear_modulus.svg")), texts));
  EXPECT_NE(texts.find("Differential shear modulus of " + base + ".shear|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("dσxy/dγ (pN/nm)|"), std::string::npos) << texts;
  EXPECT_EQ(geometryOf(readFile(dir / (base + "_shear_modulus.svg"))).points.size(), 9u);

  // The scheme the name is stamped after decides the units: worm-like chains with kB T / P far from 1 are SI.
  writeFile(dir / "lat.xml",
            "<data><settings><worm-like>yes</worm-like><persistance-length>5e-8</persistance-length>"
            "</settings></data>\n");
  writeFile(dir / (base + ".box"), "box_size 10 10 10\nbox_tilt 0 0 0\nbox_periodic x y z\n");
  r = dir.run(FLEXON_PLOT_BIN, {"--shear", base + ".shear", "--format=svg", "-o", "si"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(isSvg(readFile(dir / "si.svg"), texts));
  EXPECT_NE(texts.find("shear stress σxy (N/m²)|"), std::string::npos) << texts;

  // Extension of the box: the mean normal stress of its periodic axes; without the box, of the loaded axes.
  std::string strain = shearTable(1, 0);
  strain.replace(0, 7, "# strain");
  writeFile(dir / "run.strain", strain);
  writeFile(dir / "run.box", "box_size 10 10 0\nbox_tilt 0 0 0\nbox_periodic x y\n");
  r = dir.run(FLEXON_PLOT_BIN, {"--shear", "run.strain", "--format=svg"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "run_strain.svg\n");
  ASSERT_TRUE(isSvg(readFile(dir / "run_strain.svg"), texts));
  EXPECT_NE(texts.find("strain of the periodic axes|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("mean normal stress (σxx + σyy)/2 (reduced units)|"), std::string::npos) << texts;
  fs::remove(dir / "run.box");
  r = dir.run(FLEXON_PLOT_BIN, {"--shear", "run.strain", "--format=svg", "--modulus"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("note: no run.box beside the table"), std::string::npos) << r.err;
  ASSERT_TRUE(isSvg(readFile(dir / "run_strain_modulus.svg"), texts));
  EXPECT_NE(texts.find("d(mean normal stress (σxx + σyy)/2)/d(strain) (reduced units)|"), std::string::npos) << texts;
}

// A table that is not one is refused with its line and exit code 1, nothing drawn; one whose last row was cut off
// while the run wrote it is drawn without that row.
TEST(PlotProgram, shearTableFaults) {
  TempDir dir;
  struct Fault {
    const char* name;
    std::string table;
    std::vector<std::string> extra;
    int code;
    std::string message;
  };
  const std::string header = "# gamma sxx syy szz sxy sxz syz energy\n";
  const Fault faults[] = {
      {"noHeader", "0 0 0 0 0 0 0 0\n", {}, 1, "t.shear:1: no header"},
      {"empty", "", {}, 1, "t.shear: is empty"},
      {"shortRow", header + "0 0 0 0 0 0 0 0\n0.1 0 0\n", {}, 1, "t.shear:3: holds 3 numbers, the header names 8"},
      {"notANumber", header + "0 0 0 0 nan 0 0 0\n", {}, 1, "t.shear:2: \"nan\" is not a finite number"},
      {"otherFirstColumn", "# time sxy\n0 1\n", {}, 1, "neither gamma (a .shear table) nor strain"},
      {"noSxy", "# gamma sxx\n0 1\n", {}, 1, "t.shear: has no sxy column"},
      {"twoRowsForAModulus",
       header + "0 0 0 0 0 0 0 0\n0.1 0 0 0 1 0 0 0\n",
       {"--modulus"},
       1,
       "fewer than three rows"},
      {"solAndShear", header, {"--sol", "t.shear"}, 2, "give --sol or --shear, not both"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    writeFile(dir / "t.shear", f.table);
    std::vector<std::string> args = {"--shear", "t.shear", "--format=svg"};
    args.insert(args.end(), f.extra.begin(), f.extra.end());
    const RunResult r = dir.run(FLEXON_PLOT_BIN, args);
    EXPECT_EQ(r.code, f.code);
    EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "t_shear.svg"));
  }
  const RunResult modulusAlone = dir.run(FLEXON_PLOT_BIN, {"--modulus", "x.grm"});
  EXPECT_EQ(modulusAlone.code, 2);
  EXPECT_NE(modulusAlone.err.find("--modulus draws a --shear table"), std::string::npos) << modulusAlone.err;

  writeFile(dir / "t.box", "box_size 1 1\n");
  writeFile(dir / "t.shear", header + "0 0 0 0 0 0 0 0\n");
  const RunResult badBox = dir.run(FLEXON_PLOT_BIN, {"--shear", "t.shear"});
  EXPECT_EQ(badBox.code, 1);
  EXPECT_NE(badBox.err.find("t.box"), std::string::npos) << badBox.err;
  fs::remove(dir / "t.box");

  writeFile(dir / "t.shear", header + "0 0 0 0 0 0 0 0\n0.1 0 0 0 0.2 0 0 0\n0.2 0 0 0 0.");
  const RunResult torn = dir.run(FLEXON_PLOT_BIN, {"--shear", "t.shear", "--format=svg"});
  ASSERT_EQ(torn.code, 0) << torn.err;
  EXPECT_NE(torn.err.find("t.shear: the last line has no line break"), std::string::npos) << torn.err;
  EXPECT_EQ(geometryOf(readFile(dir / "t_shear.svg")).points.size(), 2u);
}
