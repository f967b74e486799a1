// Option checks, size and memory bounds, generation and writing for every command.
#include "NetCommands.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "Mikado.h"
#include "NodeSystemBuilder.h"
#include "Rigidity.h"
#include "SchemeOutput.h"
#include "SchemeReader.h"
#include "SchemeWriter.h"
#include "SettingsCheck.h"
#include "Tessellation.h"

namespace {

// Indexed by the numeric value of a request's kind in generateLattice, so the order here must
// follow the order of that enumeration.
const char* const kLatticeNames[] = {"triangular", "square", "honeycomb", "kagome"};

// Prints a count held as a double without decimals. Below 9e18 the value fits a long long, whose
// largest is about 9.22e18; from there on, and for NaN, the cast would be undefined, so numberText
// prints it instead.
std::string whole(double n) { return n < 9e18 ? std::to_string(static_cast<long long>(n)) : numberText(n); }

// Held as a double because the estimates compared with it are doubles, which may be far beyond
// what an integer type holds, or infinite.
const double kMaxNodes = static_cast<double>(NodeSystemBuilder::maxNodes());

// Refuses, before anything is made, a network of more nodes than a system holds or more memory than is free.
void requireRoom(double nodes, double bytes, const std::string& what) {
  // Written as a negated <= so that a NaN estimate is refused as well; nodes > kMaxNodes would let
  // it pass.
  if (!(nodes <= kMaxNodes))
    throw NetInputError(what + " would hold about " + whole(nodes) + " nodes, more than the " + whole(kMaxNodes) +
                        " a flexon-model system can hold");
  // A result of zero or less switches the memory check off, and then only the node limit bounds
  // the network.
  const double free = availableMemoryBytes();
  if (free > 0 && bytes > free)
    throw NetInputError(what + " needs about " + whole(std::ceil(bytes / 1e6)) + " MB to make, more than the " +
                        whole(std::floor(free / 1e6)) + " MB of memory available");
}

// Turns --pull-axis into the index 0, 1 or 2 that the rest of the code uses to pick a coordinate.
// The letter is checked before the dimension, so by the second test it is one of the three, and z
// passes only when dim is not 2.
int axisOf(const CommonOptions& common, int dim, const std::string& generator) {
  const std::string& a = common.pullAxis;
  if (a != "x" && a != "y" && a != "z") throw NetInputError("--pull-axis must be x, y or z, not \"" + a + "\"");
  if (a == "z" && dim == 2)
    throw NetInputError("--pull-axis=z is a 3D option, and " + generator + " makes a 2D network in the xy plane");
  return a[0] - 'x';
}

void requireFinite(double v, const std::string& option) {
  if (!std::isfinite(v)) throw NetInputError(option + " must be a finite number, not " + numberText(v));
}

// Both ends are allowed: 0 drops everything and 1 keeps everything. The negated range test also
// refuses NaN, for which both comparisons are false.
void requireProbability(double p, const std::string& option) {
  if (!(p >= 0.0 && p <= 1.0)) throw NetInputError(option + "=" + numberText(p) + " is not a probability in [0, 1]");
}

// The inverse of the last step of axisOf: 0, 1 and 2 give "x", "y" and "z". Any other index would
// give a character that names no axis.
std::string axisName(int axis) { return std::string(1, static_cast<char>('x' + axis)); }

// Which axes are periodic, by the same index as axisOf returns. There are three slots although
// periodicAxes sets only x and y, so that any pull axis can be used as an index; z then reads as
// not periodic.
struct Periodic {
  bool axes[3] = {false, false, false};
  bool any() const { return axes[0] || axes[1] || axes[2]; }
  // "x and y", "x"
  std::string names() const {
    std::string text;
    for (int k = 0; k < 3; ++k)
      if (axes[k]) text += (text.empty() ? "" : " and ") + axisName(k);
    return text;
  }
};

// --periodic=x,y of a 2D generator.
Periodic periodicAxes(const CommonOptions& common, const std::string& generator) {
  // Takes the text apart at its commas. For "x,y" the first pass finds the comma at 1, takes "x"
  // and moves start to 2; the second finds no comma, takes "y" and ends the loop. An empty item,
  // as after the comma in "x,", matches neither letter and is refused.
  Periodic p;
  if (common.periodic.empty()) return p;
  size_t start = 0;
  for (;;) {
    const size_t comma = common.periodic.find(',', start);
    const std::string axis = common.periodic.substr(start, comma == std::string::npos ? comma : comma - start);
    // Tested before the general refusal below, so that a valid axis name used with a 2D generator
    // gets its own explanation.
    if (axis == "z")
      throw NetInputError("--periodic=" + common.periodic + ": z is a 3D option, and " + generator +
                          " makes a 2D network in the xy plane");
    if (axis != "x" && axis != "y")
      throw NetInputError("--periodic=" + common.periodic + ": name the periodic axes x and y, as x, y or x,y");
    if (p.axes[axis[0] - 'x']) throw NetInputError("--periodic=" + common.periodic + ": " + axis + " is given twice");
    p.axes[axis[0] - 'x'] = true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return p;
}

// A periodic box has no sides along a periodic axis: nothing to fix there and nothing to pull, so the scheme
// gets no grip (its box is sheared or strained instead). Asking for a pull along it is refused.
void settlePull(SchemeHeader& header, const Periodic& periodic, const CommonOptions& common) {
  // With a side to hold at each end of the pull axis the header stays as it is, whatever the other
  // axis does. For --periodic=y pulled along x, nothing changes here.
  if (!periodic.axes[header.axis]) return;
  const std::string axis = axisName(header.axis);
  const std::string why = "the box is periodic along " + axis +
                          ", so it has no side to fix and none to pull: a periodic network needs no grip (its box " +
                          "is sheared or strained by flexon-model), and a network periodic along one axis is pulled "
                          "along the other (--pull-axis)";
  // Only options the user gave are refused. When the pull axis and the force are both defaults,
  // nobody asked for a pull, and the code falls through to dropping it without an error.
  if (common.pullAxisGiven) throw NetInputError("--pull-axis=" + axis + ": " + why);
  if (common.forceGiven) throw NetInputError("--force=" + numberText(common.force) + " along " + axis + ": " + why);
  // writeNetwork reads this flag to choose between describing the grip and saying that there is
  // none, so settlePull has to run before it.
  header.pull = false;
}

// The last checks and the write: the settings' extra nodes against the node limit, then the file.
int writeNetwork(const Network& net, SchemeHeader header, const CommonOptions& common, const std::string& what) {
  // requireRoom saw only an estimate of the network's own nodes. The nodes that the settings add
  // depend on the links actually made, so this count has to wait for the finished network.
  const double planned = plannedNodes(net, header.settings);
  if (planned > kMaxNodes)
    throw NetInputError(what + " holds " + whole(static_cast<double>(net.nodes.size())) + " nodes and, with the " +
                        "extra nodes the settings put along its links, " + whole(planned) + ", more than the " +
                        whole(kMaxNodes) + " a flexon-model system can hold");
  const auto nodes = [](size_t n) { return std::to_string(n) + (n == 1 ? " node" : " nodes"); };
  const std::string axis = axisName(header.axis);
  // The header is this function's own copy, so the lines added to it do not reach the caller. They
  // must be added before writeScheme, which is given the header together with the network.
  if (header.pull) {
    const PullEnds ends = pullEnds(net, header.axis);
    header.description.push_back(nodes(net.nodes.size()) + " and " + std::to_string(net.links.size()) +
                                 " links. Fixed: " + nodes(ends.fixed.size()) + ", those within 1e-9 of the smallest " +
                                 axis + ". Held by the grip, pulled with " + numberText(header.force) + " along " +
                                 axis + ": " + nodes(ends.gripped.size()) + ", those within 1e-9 of the largest.");
  } else {
    header.description.push_back(nodes(net.nodes.size()) + " and " + std::to_string(net.links.size()) +
                                 " links. No node is fixed and none gripped: the box is periodic along " + axis +
                                 ", the pull axis; it is sheared or strained, not pulled.");
  }
  header.description.push_back(
      "In the first line, -\\- stands for two dashes, which a comment cannot hold; a shell reads it so.");
  // Every refusal above is thrown before the target is opened. The order from here on matters:
  // open, write the whole scheme, then commit. A failed open is thrown as an input error, while a
  // failed write or commit is reported here and returned as exit code 1.
  SchemeOutput target(common.output);
  if (!target.open()) throw NetInputError(target.error());
  // Cleared so that a value left by an earlier call is not reported as the cause of a failed
  // write. If the write fails without setting errno, EIO stands in, since strerror(0) would
  // describe a success.
  errno = 0;
  if (!writeScheme(net, header, target.file())) {
    const std::string where = common.output.empty() ? "the scheme to standard output" : "\"" + common.output + "\"";
    std::cerr << "flexon-net: cannot write " << where << ": " << std::strerror(errno ? errno : EIO) << "\n";
    return 1;
  }
  if (!target.commit()) {
    std::cerr << "flexon-net: " << target.error() << "\n";
    return 1;
  }
  // Goes to standard error and only for a named file; with no name the scheme itself goes to
  // standard output, and the caller gets just the exit code.
  if (!common.output.empty())
    std::cerr << "flexon-net: wrote " << common.output << " (" << net.nodes.size() << " nodes, " << net.links.size()
              << " links)\n";
  return 0;
}

// Fills what the generators have in common. They call it before making anything, so that a bad
// force or bad settings are refused before the expensive work; the description is added later,
// once the result is known.
SchemeHeader headerFor(const CommonOptions& common, int axis) {
  requireFinite(common.force, "--force");
  SchemeHeader header;
  header.command = common.command;
  header.settings = checkedSettings(common.settings);
  header.axis = axis;
  header.force = common.force;
  return header;
}

}  // namespace

// Splits text at its commas and returns at least one value, or throws. "4,2.5" gives 4 and 2.5.
// How many values are needed and in what range is left to the caller, which must check for both:
// strtod also reads "inf" and "nan" as numbers.
std::vector<double> parseList(const std::string& text, const std::string& option) {
  std::vector<double> values;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char* end = nullptr;
    const double v = std::strtod(item.c_str(), &end);
    // The test for an empty item is needed on its own: for "" strtod stops at once at the
    // terminating zero, which looks like a number read to its end. The test of *end refuses
    // trailing text, as in "3x".
    if (item.empty() || *end != '\0') throw NetInputError(option + "=" + text + ": \"" + item + "\" is not a number");
    values.push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

// Checks every option and the expected size first, then makes the full lattice, thins it by the
// two probabilities and writes what is left. The return value is the exit code from writeNetwork;
// refusals leave as NetInputError.
int generateLattice(const LatticeRequest& request, const CommonOptions& common) {
  const std::string name = kLatticeNames[static_cast<int>(request.kind)];
  if (common.dim != 2) throw NetInputError("--dim=" + std::to_string(common.dim) + ": " + name + " is a 2D lattice");
  const std::vector<double> size = parseList(request.size, "--size");
  if (size.size() == 3) throw NetInputError("--size=" + request.size + " is a 3D size; " + name + " is a 2D lattice");
  if (size.size() != 2) throw NetInputError("--size needs N,M: nodes per row and rows");
  for (double v : size)
    if (!(v >= 2 && v == std::floor(v)))
      throw NetInputError("--size=" + request.size + ": each of N and M must be a whole number, at least 2");
  requireProbability(request.bondP, "--p");
  requireProbability(request.siteP, "--site-p");
  const Periodic periodic = periodicAxes(common, name);
  // An infinite size passes the whole-number test above, since infinity equals its own floor, and
  // casting it or any value beyond size_t would be undefined. The clamp makes the cast defined;
  // requireRoom works on the unclamped doubles and refuses such sizes before makeLattice runs.
  const size_t n = static_cast<size_t>(std::min(size[0], 1e18)), m = static_cast<size_t>(std::min(size[1], 1e18));
  for (int k = 0; k < 2; ++k) {
    if (!periodic.axes[k]) continue;
    // An empty string means that the lattice closes on itself along this axis at the given size.
    // Each periodic axis is asked about separately.
    const std::string problem = periodicSizeProblem(request.kind, n, m, k);
    if (!problem.empty())
      throw NetInputError("--size=" + request.size + " --periodic=" + common.periodic + ": " + problem);
  }
  const int axis = axisOf(common, 2, name);
  SchemeHeader header = headerFor(common, axis);
  settlePull(header, periodic, common);
  // The bound below takes the full lattice before thinning: a size of 100,100 counts as 10000
  // nodes and 10000 * 52 = 520000 bytes.
  const std::string what = "a " + name + " lattice of " + request.size + " sites";
  // Three links a site at most, eight bytes each, and a site's position and mark.
  requireRoom(size[0] * size[1], size[0] * size[1] * (24.0 + 4.0 + 3 * 8.0), what);

  Network net = makeLattice(request.kind, n, m, periodic.axes[0], periodic.axes[1]);
  dilute(net, request.bondP, request.siteP, common.seed);
  std::string title = name;
  title[0] = static_cast<char>(std::toupper(title[0]));
  const std::string inBox = !periodic.any() ? std::string()
                                            : ", periodic along " + periodic.names() + " in the box " +
                                                  numberText(net.box.x) + " x " + numberText(net.box.y);
  header.description.push_back(title + " lattice of " + whole(size[0]) + " x " + whole(size[1]) + " sites" + inBox +
                               ", bond length 1; each bond kept with p = " + numberText(request.bondP) +
                               ", each node with p = " + numberText(request.siteP) + " (seed " +
                               std::to_string(common.seed) + ").");
  // Low probabilities can leave no bond at all. Refusing here, before writeNetwork opens the
  // output, means no scheme without links is written.
  if (net.links.empty()) throw NetInputError(what + " kept no bond (--p=" + numberText(request.bondP) + ")");
  return writeNetwork(net, header, common, what);
}

// Draws the fibres, finds where they cross and builds the network from the crossings, after the
// options and the expected size have passed. All three steps must get the same fibreBox, as
// cutting, wrapping and the minimum image depend on it.
int generateMikado(const MikadoRequest& request, const CommonOptions& common) {
  if (common.dim != 2) throw NetInputError("--dim=" + std::to_string(common.dim) + ": mikado is a 2D network");
  const std::vector<double> box = parseList(request.box, "--box");
  if (box.size() == 3) throw NetInputError("--box=" + request.box + " is a 3D box; mikado networks are 2D");
  if (box.size() != 2) throw NetInputError("--box needs W,H");
  for (double v : box)
    if (!(v > 0 && std::isfinite(v))) throw NetInputError("--box=" + request.box + ": W and H must be positive");
  // These checks are negated comparisons so that NaN fails them, with isfinite added because
  // infinity would pass.
  if (!(request.length > 0 && std::isfinite(request.length)))
    throw NetInputError("--length=" + numberText(request.length) + ": fibres need a positive length");
  if (!(request.density > 0 && std::isfinite(request.density)))
    throw NetInputError("--density=" + numberText(request.density) + ": the fibres per unit area must be positive");
  if (!(request.minSegment >= 0 && std::isfinite(request.minSegment)))
    throw NetInputError("--min-segment=" + numberText(request.minSegment) +
                        ": the shortest link must be a finite length, 0 (no merging) or more");
  const Periodic periodic = periodicAxes(common, "mikado");
  for (int k = 0; k < 2; ++k) {
    // The comparison is strict: with a box 10 across, a length of 5 is refused and 4.9 accepted.
    // fibreCrossings relies on this, as it tries only the nearest image of each partner fibre.
    if (periodic.axes[k] && !(request.length < box[k] / 2))
      throw NetInputError("--length=" + numberText(request.length) + " --periodic=" + common.periodic +
                          ": the box is " + numberText(box[k]) + " across along " + axisName(k) +
                          ", and a fibre must be shorter than " +
                          "half of it, for no two fibres to cross twice and every link's minimum image to be the link");
  }
  const int axis = axisOf(common, 2, "mikado");
  SchemeHeader header = headerFor(common, axis);
  settlePull(header, periodic, common);
  const FibreBox fibreBox{box[0], box[1], periodic.axes[0], periodic.axes[1]};
  const std::string what =
      "a Mikado network of " + numberText(request.density) + " fibres per unit area in " + request.box;
  // The same rounding as in mikadoFibres, so this is the exact number of fibres to be drawn. The
  // crossings are only an expected number, which a given seed may exceed.
  const double fibres = std::floor(request.density * box[0] * box[1] + 0.5);
  const double crossings = expectedCrossings(box[0], box[1], request.length, request.density);
  // A fibre, its cell entry; a crossing, its record, its two places along fibres, a node and two links; merging,
  // a node's copy, sum, count and root and two links' keys.
  const double merging = request.minSegment > 0 ? 64.0 + 2 * 40.0 : 0.0;
  // Each crossing gives at most one node and each fibre at most two ends, hence crossings + 2 *
  // fibres. The factor 1.5 is headroom on the crossings alone: one costs 120 * 1.5 = 180 bytes, or
  // 264 * 1.5 = 396 with merging, which adds 144.
  requireRoom(crossings + 2 * fibres, fibres * 80.0 + crossings * (48.0 + 32.0 + 24.0 + 16.0 + merging) * 1.5, what);

  const std::vector<Fibre> drawn = mikadoFibres(fibreBox, request.length, request.density, common.seed);
  const std::vector<Crossing> crossed = fibreCrossings(drawn, fibreBox);
  // Refused even when cut or kept ends could still give links: mikadoNetwork links a fibre without
  // crossings if both its ends become nodes.
  if (crossed.empty())
    throw NetInputError("no two fibres cross: " + std::to_string(drawn.size()) + " fibres of length " +
                        numberText(request.length) + " in a " + request.box + " box; raise --density or --length");
  // The crossings hold indices into drawn, so the two must be passed on unchanged and together.
  const Network net = mikadoNetwork(drawn, crossed, request.keepEnds, fibreBox, request.minSegment);
  if (net.links.empty() && request.minSegment > 0)
    throw NetInputError("--min-segment=" + numberText(request.minSegment) + " merged every link of " + what +
                        " away; a shorter one keeps links");
  const std::string merged = request.minSegment > 0 ? ", nodes closer than " + numberText(request.minSegment) +
                                                          " along a fibre merged into one"
                                                    : std::string();
  const std::string wrap =
      periodic.any() ? " periodic along " + periodic.names() + " (a fibre leaving it continues from the other side)"
                     : std::string();
  header.description.push_back("Mikado network: " + std::to_string(drawn.size()) + " fibres of length " +
                               numberText(request.length) + " in the box [0, " + numberText(box[0]) + "] x [0, " +
                               numberText(box[1]) + "]" + wrap + ", " + std::to_string(crossed.size()) +
                               " crossings, " + (request.keepEnds ? "dangling ends kept" : "dangling ends dropped") +
                               merged + " (seed " + std::to_string(common.seed) + ").");
  return writeNetwork(net, header, common, what);
}

int generateTessellation(const TessellationRequest& request, const CommonOptions& common) {
  const std::string name = request.voronoi ? "voronoi" : "delaunay";
  if (common.dim != 2 && common.dim != 3)
    throw NetInputError("--dim=" + std::to_string(common.dim) + ": " + name + " networks are 2D or 3D");
  // The fewest points that span one cell: a triangle in 2D, a tetrahedron in 3D.
  if (request.points < (common.dim == 2 ? 3 : 4))
    throw NetInputError("--points=" + std::to_string(request.points) + ": a " + std::to_string(common.dim) +
                        "D tessellation needs at least " + (common.dim == 2 ? "3" : "4") + " points");
  if (!(request.scale > 0 && std::isfinite(request.scale)))
    throw NetInputError("--scale=" + numberText(request.scale) + " must be positive");
  const int axis = axisOf(common, common.dim, name);
  SchemeHeader header = headerFor(common, axis);
  // A double from here on, so that the estimates below cannot overflow an integer however many
  // points are asked for.
  const double n = static_cast<double>(request.points);
  const std::string what = "a " + name + " network of " + std::to_string(request.points) + " points";
  // Voronoi vertices: about 2 per point in 2D and 6.8 in 3D, with the cut ends; CGAL's cells and ours.
  const double nodes = request.voronoi ? n * (common.dim == 2 ? 2.0 : 6.8) + 4 * std::sqrt(n) : n;
  // For 10000 Voronoi points in 2D the estimate is 20000 + 4 * 100 = 20400 nodes and 10000 * 400 +
  // 20400 * 80 = 5632000 bytes. Delaunay nodes are the points themselves, so there the node count
  // is n.
  requireRoom(nodes, n * (common.dim == 2 ? 400.0 : 1600.0) + nodes * 80.0, what);

  const std::vector<glm::dvec3> points =
      randomPoints(static_cast<size_t>(request.points), common.dim, request.scale, common.seed);
  // Only the Voronoi network takes the scale, because its edges can reach outside the box and are
  // cut there; Delaunay edges join points drawn inside it.
  const Network net =
      request.voronoi ? voronoiNetwork(points, common.dim, request.scale) : delaunayNetwork(points, common.dim);
  const std::string box = common.dim == 2 ? "square" : "cube";
  header.description.push_back(
      std::string(request.voronoi ? "Voronoi edges" : "Delaunay edges") + " of " + std::to_string(request.points) +
      " random points in the " + box + " [0, " + numberText(request.scale) + "]^" + std::to_string(common.dim) +
      " (seed " + std::to_string(common.seed) + ")" + (request.voronoi ? ", cut where they leave it." : "."));
  return writeNetwork(net, header, common, what);
}

// Makes no network: it reads an existing scheme and prints what the pebble game finds.
// requirePlanar has to come before the analysis, because the game's counting holds for bars in a
// plane.
int reportRigidity(const std::string& scheme, bool json) {
  const SchemeGraph graph = readSchemeGraph(scheme);
  requirePlanar(graph.net, scheme);
  // The note goes to standard error so that the report on standard output, which may be JSON for
  // another program, stays free of it. The analysis goes ahead all the same.
  if (graph.extraNodes)
    std::cerr << "flexon-net: note: " << scheme << " puts extra nodes along its links; the pebble game takes each "
              << "link as one bar between its ends\n";
  std::cout << rigidityReport(analyseRigidity(graph), json);
  return 0;
}
