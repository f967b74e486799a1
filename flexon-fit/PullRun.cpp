// Loading a diagram run: the model library builds the scheme, the diagram reader reads the rests.
#include "PullRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <glm/geometric.hpp>
#include <iostream>
#include <limits>
#include <sstream>

#include "Constraints/StrainForce.h"
#include "Constraints/WormLikeChainForce.h"
#include "NodeSystemImpl.h"
#include "SchemeReader.h"
#include "SolutionReader.h"

namespace {

// A scheme of linear springs has no temperature of its own; the fit's kT then takes the builder's default.
constexpr double kTemperatureWithoutChains = 300.0;

// The reader echoes the scheme on standard output; a tool whose output is its result keeps that echo aside.
class CaptureStdout {
 public:
  CaptureStdout() : previous(std::cout.rdbuf(captured.rdbuf())) {}
  ~CaptureStdout() { std::cout.rdbuf(previous); }
  std::string text() const { return captured.str(); }

 private:
  std::ostringstream captured;
  std::streambuf* previous;
};

std::string lastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const size_t at = t.rfind('\n');
  return at == std::string::npos ? t : t.substr(at + 1);
}

std::string number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// The longest line a diagram holds: two numbers, each no longer than a solution file's, and a space.
constexpr size_t kLongestDiagramLine = 2 * SolutionReader::kLongestToken + 1;

// The diagram's text as the solver writes it, checked before it is parsed: a regular file (it is read twice),
// lines of at most kLongestDiagramLine bytes, the last one ended by its line break. The solver writes each rest's
// line whole and then closes the file, so a last line without its break was cut off while being written: its
// strain (e.g. "2 0" of "2 0.0643993") is not the one measured.
bool checkDiagramText(const std::string& path, std::string& error) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    error = path + ": is not a regular file; a diagram is read from one";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;  // the reader names why
  char block[1 << 16];
  size_t line = 1, length = 0;
  char last = '\n';
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    const size_t got = static_cast<size_t>(in.gcount());
    for (size_t i = 0; i < got; ++i) {
      if (block[i] == '\n') {
        ++line;
        length = 0;
      } else if (++length > kLongestDiagramLine) {
        error = path + ":" + std::to_string(line) + ": a line of more than " + std::to_string(kLongestDiagramLine) +
                " bytes: not a \"force strain\" line";
        return false;
      }
    }
    last = block[got - 1];
  }
  if (last != '\n') {
    error = path + ":" + std::to_string(line) +
            ": the last line has no line break: it was cut off while the run wrote it, so its strain is not the one "
            "measured; remove the line to fit the rests before it";
    return false;
  }
  return true;
}

}  // namespace

bool parseUnits(const std::string& text, Units& units, std::string& error) {
  static const std::pair<const char*, double> forces[] = {{"N", 1.0},   {"mN", 1e-3},  {"uN", 1e-6},
                                                          {"nN", 1e-9}, {"pN", 1e-12}, {"fN", 1e-15}};
  static const std::pair<const char*, double> lengths[] = {{"m", 1.0},   {"mm", 1e-3}, {"um", 1e-6},
                                                           {"nm", 1e-9}, {"A", 1e-10}, {"pm", 1e-12}};
  const size_t comma = text.find(',');
  if (comma == std::string::npos) {
    error = "units \"" + text + "\": expected FORCE,LENGTH such as pN,nm";
    return false;
  }
  const std::string force = text.substr(0, comma), length = text.substr(comma + 1);
  double f = 0, l = 0;
  for (const auto& [name, value] : forces)
    if (force == name) f = value;
  for (const auto& [name, value] : lengths)
    if (length == name) l = value;
  if (f == 0 || l == 0) {
    error = "units \"" + text + "\": force one of N mN uN nN pN fN, length one of m mm um nm A pm";
    return false;
  }
  units.force = force;
  units.length = length;
  units.energy = f * l;
  return true;
}

double PullRun::kT(const Units& units) const { return WormLikeChainLaw::kB * temperature / units.energy; }

double PullRun::schemePersistenceLength(const Units& units) const {
  return wormLike && uniformLaw ? persistanceSetting / units.energy : std::numeric_limits<double>::quiet_NaN();
}

double PullRun::schemeContourLength() const {
  return wormLike && uniformLaw ? contourLength : std::numeric_limits<double>::quiet_NaN();
}

std::vector<ForceExtensionPoint> PullRun::points(Extension from) const {
  std::vector<ForceExtensionPoint> out;
  for (size_t i = 0; i < rests.size(); ++i)
    out.push_back({rests[i].force, from == Extension::Grip ? gripDisplacement.at(i) : rests[i].strain * initialExtent});
  return out;
}

int loadPullRun(const std::string& schemePath, const std::string& diagramPath, PullRun& run, std::string& error) {
  if (const int code = loadScheme(schemePath, run, error)) return code;
  run.diagramPath = diagramPath;
  if (!checkDiagramText(diagramPath, error) || !readDiagramFile(diagramPath, run.rests, error)) return 2;
  // The staircase never passes the scheme's pull; the diagram's six digits allow a little rounding.
  for (const auto& rest : run.rests) {
    if (rest.force > run.forceMax * (1 + 1e-5)) {
      error = diagramPath + ": holds a rest at force " + number(rest.force) + ", above the scheme's pull of " +
              number(run.forceMax) + ": the diagram comes from another scheme";
      return 3;
    }
    if (rest.force < 0 || rest.strain <= -1) {
      error = diagramPath + ": holds a rest (force " + number(rest.force) + ", strain " + number(rest.strain) +
              ") no pull of this scheme can give: the diagram comes from another scheme";
      return 3;
    }
  }
  return 0;
}

int loadScheme(const std::string& schemePath, PullRun& run, std::string& error) {
  run = PullRun{};
  run.schemePath = schemePath;
  std::error_code ec;
  if (std::filesystem::is_directory(schemePath, ec)) {
    error = schemePath + ": is a directory, not a scheme";
    return 2;
  }
  std::shared_ptr<INodeSystem> system;
  {
    CaptureStdout capture;
    system = createNodeSystem(schemePath.c_str());
    if (!system) {
      error = schemePath + ": " + lastLine(capture.text());
      return 2;
    }
  }

  // The law as the builder put it on the edges: one temperature and persistence length for every chain, and
  // contour lengths that add up along a straight chain.
  run.temperature = kTemperatureWithoutChains;
  if (const auto* built = dynamic_cast<const NodeSystemImpl*>(system.get())) {
    const auto& chains = built->getWormLikeChains();
    run.wormLike = !chains.empty();
    for (const auto& chain : chains) {
      if (&chain == &chains.front()) {
        run.temperature = chain.temperature;
        run.persistanceSetting = chain.plength;
      } else if (chain.temperature != run.temperature || chain.plength != run.persistanceSetting) {
        run.uniformLaw = false;
      }
      run.contourLength += chain.contourLengthMultipler * chain.lengthZero;
    }
  }

  const auto grip = system->getGrip();
  const glm::dvec3 pull = grip->getForce();
  run.forceMax = glm::length(pull);
  if (!(run.forceMax > 0) || grip->getNumberOfNodes() == 0) {
    error = schemePath + ": the scheme has no pull (a \"force\" element with a force and gripped nodes)";
    return 3;
  }
  run.direction = pull / run.forceMax;
  for (size_t i = 0; i < grip->getNumberOfNodes(); ++i) run.gripNodes.push_back(grip->getNodeId(i));
  for (size_t i = 0; i < system->getNumberOfNodes(); ++i) {
    run.builtPositions.push_back(system->getNodeRef(i).getPosition());
    run.isOrigin.push_back(system->getNodeRef(i).hasAttribute(kOriginAttribute));
  }
  for (size_t i = 0; i < system->getNumberOfLinks(); ++i) run.links.push_back(system->getLink(i));
  run.initialExtent = extentAlong(*system, run.direction);
  if (!(run.initialExtent > 0)) {
    error = schemePath + ": the structure has no extent along the pull, so no strain was measured on it";
    return 3;
  }

  return 0;
}

int checkHeader(const SolutionReader::Header& header, const PullRun& run, const std::string& path, std::string& error) {
  const std::string another = ": belongs to another scheme (";
  if (header.nodeCount != run.builtPositions.size()) {
    error = path + another + std::to_string(header.nodeCount) + " nodes, the scheme builds " +
            std::to_string(run.builtPositions.size()) + ")";
    return 3;
  }
  if (header.links != run.links || header.isOrigin != run.isOrigin) {
    error = path + another + "other links or scheme nodes)";
    return 3;
  }
  return 0;
}

// The strain of recorded positions against the scheme's extent as built, and how far six printed digits of
// those positions can move it.
struct RecordedStrain {
  double value = 0;
  double printingError = 0;
};

RecordedStrain strainOfPositions(const PullRun& run, const std::vector<SolutionNodeState>& nodes) {
  const double kPrinted = 5e-6;  // relative rounding of a number printed with six significant digits
  double extent = 0, error = 0;
  for (const auto& [from, to] : run.links) {
    const glm::dvec3 a = nodes.at(from).pos, b = nodes.at(to).pos;
    extent += std::abs(glm::dot(a - b, run.direction));
    error += kPrinted * glm::dot(glm::abs(a) + glm::abs(b), glm::abs(run.direction));
  }
  return {(extent - run.initialExtent) / run.initialExtent, error / run.initialExtent};
}

double gripDisplacement(const PullRun& run, const std::vector<SolutionNodeState>& nodes) {
  // From the grip's mean position as built, where the strain is zero too.
  glm::dvec3 move(0.0);
  for (size_t id : run.gripNodes) move += nodes.at(id).pos - run.builtPositions[id];
  return glm::dot(move / static_cast<double>(run.gripNodes.size()), run.direction);
}

int gripMotion(const std::string& solutionPath, const PullRun& run, std::vector<std::pair<double, double>>& motion,
               std::string& error, std::string& warning) {
  motion.clear();
  SolutionReader reader;
  if (!reader.open(solutionPath, SolutionReader::Format::Solution)) {
    error = solutionPath + ": " + (reader.error().empty() ? "the header is cut short" : reader.error());
    return 2;
  }
  if (const int code = checkHeader(reader.header(), run, solutionPath, error)) return code;
  SolutionReader::Record record;
  // A frame holds the state at its step's end: its physical time is its label plus the step.
  const double step = reader.header().step;
  while (reader.next(record)) motion.emplace_back(record.time + step, gripDisplacement(run, record.nodes));
  if (!reader.error().empty()) {
    error = solutionPath + ": " + reader.error();
    return 2;
  }
  if (reader.partial())
    warning = "warning: " + solutionPath + " ends at time " + number(reader.lastTime() + step) +
              ", before its end time: the run was cut short; plotting the " + std::to_string(motion.size()) +
              " frames read";
  return 0;
}

int loadRestStatesFor(PullRun& run, const std::string& given, std::string& error) {
  if (!given.empty()) return loadRestStates(given, run, error);
  const std::string beside = statesBeside(run.diagramPath);
  std::error_code ec;
  if (beside.empty() || !std::filesystem::exists(beside, ec)) return 0;
  return loadRestStates(beside, run, error);
}

std::string statesBeside(const std::string& diagramPath) {
  const std::string suffix = ".grm";
  if (diagramPath.size() < suffix.size() ||
      diagramPath.compare(diagramPath.size() - suffix.size(), suffix.size(), suffix))
    return "";
  return diagramPath.substr(0, diagramPath.size() - suffix.size()) + ".sta";
}

int loadRestStates(const std::string& statesPath, PullRun& run, std::string& error) {
  run.statesPath = statesPath;
  run.gripDisplacement.clear();
  SolutionReader reader;
  if (!reader.open(statesPath, SolutionReader::Format::RestStates)) {
    error = statesPath + ": " + (reader.error().empty() ? "the header is cut short" : reader.error());
    return 2;
  }
  if (const int code = checkHeader(reader.header(), run, statesPath, error)) return code;
  SolutionReader::Record record;
  size_t index = 0;
  for (; reader.next(record); ++index) {
    // Both files print the same numbers from the same rest, so they agree to the last digit.
    auto same = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(std::abs(a), std::abs(b)); };
    if (index >= run.rests.size() || !same(record.force, run.rests[index].force) ||
        !same(record.strain, run.rests[index].strain)) {
      error = statesPath + ": rest " + std::to_string(index + 1) + " (force " + number(record.force) + ", strain " +
              number(record.strain) + ") is not that of the diagram " + run.diagramPath +
              ": the files come from different runs";
      return 3;
    }
    // A scheme with the same nodes and links but other lengths measures another strain on the same positions.
    // The slack covers the printed digits and the small move of an equilibrium rest's last step.
    const RecordedStrain measured = strainOfPositions(run, record.nodes);
    if (!(std::abs(measured.value - record.strain) <=
          0.01 * (1 + std::abs(record.strain)) + 10 * measured.printingError)) {
      error = statesPath + ": rest " + std::to_string(index + 1) + " records strain " + number(record.strain) +
              ", but its positions give " + number(measured.value) +
              " against the extent along the pull this scheme builds: the run comes from another scheme";
      return 3;
    }
    run.gripDisplacement.push_back(gripDisplacement(run, record.nodes));
  }
  if (!reader.error().empty()) {
    error = statesPath + ": " + reader.error();
    return 2;
  }
  if (index != run.rests.size()) {
    error = statesPath + ": holds " + std::to_string(index) + " rests" + (reader.truncated() ? " (cut short)" : "") +
            ", the diagram " + std::to_string(run.rests.size()) + ": the files come from different runs";
    return 3;
  }
  return 0;
}

std::vector<std::string> namingWarnings(const PullRun& run) {
  std::vector<std::string> warnings;
  namespace fs = std::filesystem;
  const std::string scheme = schemeOfOutput(fs::path(run.diagramPath).filename().string());
  if (!scheme.empty() && scheme != fs::path(run.schemePath).filename().string())
    warnings.push_back("warning: " + run.diagramPath + " is named after the scheme " + scheme + ", not " +
                       fs::path(run.schemePath).filename().string());
  return warnings;
}
