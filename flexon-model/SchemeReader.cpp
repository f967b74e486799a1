// The scheme reader: nodes, links, settings and forces of an XML scheme fed to the node system builder.
//
// Beyond the file format itself it refuses schemes that cannot be integrated soundly: no nodes, node ids in
// links, grips or fixed lists that name no node, a grip holding a node twice or holding a node without a
// positive mass, a free node without a positive finite mass, extra-node settings that cannot be built, and
// numbers that are not finite where they would turn every state into inf or nan: node coordinates, link
// lengths, force vectors, stiffnesses and the other settings.
#include "SchemeReader.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <glm/geometric.hpp>
#include <iostream>
#include <limits>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Constraints/CentralForce.h"
#include "Constraints/ResistanceForce.h"
#include "Constraints/StrainForce.h"
#include "NodeSystemBuilder.h"
#include "NodeSystemImpl.h"
#include "SchemeGrammar.h"
#include "SchemeLint.h"
#include "TextScan.h"

namespace {

// Three numbers as "%lf %lf %lf" reads them; false unless all three were read.
bool readTriple(const char* text, glm::dvec3& v) {
  double xyz[3];
  if (scanNumbers(text, xyz, 3) != 3) return false;
  v = glm::dvec3(xyz[0], xyz[1], xyz[2]);
  return true;
}

std::string number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

std::string vectorText(const glm::dvec3& v) {
  return "(" + number(v.x) + ", " + number(v.y) + ", " + number(v.z) + ")";
}

bool isFinite(const glm::dvec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// What one reading has said: its warnings, and the message it refused the scheme with.
struct Reading {
  const SchemeLines* lines = nullptr;
  std::vector<std::string> warnings;
  std::string refusal;

  // Writes the message line to standard output and keeps it as the refusal.
  std::shared_ptr<INodeSystem> fail(const std::string& line) {
    std::cout << line << "\n";
    refusal = line;
    return nullptr;
  }
  // The same, with a line on standard error naming the element the fixed message does not name.
  std::shared_ptr<INodeSystem> fail(const std::string& line, const pugi::xml_node& at, const std::string& detail) {
    const std::string where = lines ? lines->place(at) : std::string("scheme");
    std::cerr << "error: " << where << ": " << detail << "\n";
    fail(line);
    refusal += " (" + where + ": " + detail + ")";
    return nullptr;
  }
  std::shared_ptr<INodeSystem> refuse(const std::string& message) { return fail("scheme error: " + message); }
};

// The first setting read as a number whose value is not finite, as a message; empty when all are.
std::string nonFiniteSetting(const pugi::xml_node& settings) {
  for (const SchemeSettingRule& rule : schemeSettings()) {
    if (rule.value != SchemeValue::Number) continue;
    if (auto s = settings.child(rule.name)) {
      const double value = s.text().as_double(0.0);
      if (!std::isfinite(value))
        return std::string("setting \"") + rule.name + "\" is " + number(value) + ", not a finite number";
    }
  }
  return std::string();
}

void applySettings(const pugi::xml_node& settings, NodeSystemBuilder& builder) {
  if (!settings) return;
  for (const SchemeSettingRule& rule : schemeSettings())
    if (auto s = settings.child(rule.name); s && rule.apply) rule.apply(builder, s.text());
}

}  // namespace

namespace {

// What a built system costs at its peak, measured on large chains, lattices and stars and rounded up: a node with
// its graph entry, state and integrator vectors; an edge with its spring; a torsion spring. A system large
// enough to split its evaluations across threads also keeps, per law, the slots and orders of the parallel plan
// (a star of 6 250 000 torsion springs took 341 MB on one thread and 1 210 MB on several), so the bound
// counts them whatever the thread count: it must never be below what the run takes. The program itself, its
// libraries, threads and output buffers take a base of their own (9 MB for a three-node run).
const double kBaseBytes = 24e6;
const double kBytesPerNode = 600.0;
const double kBytesPerEdge = 150.0;
const double kBytesPerTorsionSpring = 60.0;
const double kPlanBytesPerNode = 24.0;
const double kPlanBytesPerEdge = 120.0;
const double kPlanBytesPerTorsionSpring = 150.0;

std::string count(double n) { return n < 9e18 ? std::to_string(static_cast<long long>(n)) : number(n); }

std::string megabytes(double bytes) { return std::to_string(static_cast<long long>(std::ceil(bytes / 1e6))) + " MB"; }

// Refuses, before anything is built, a system that would not fit the memory bound.
std::string memoryFault(const NodeSystemBuilder& builder, double maxMemoryMb) {
  const NodeSystemBuilder::PlannedSize size = builder.plannedSize();
  if (size.nodes > static_cast<double>(NodeSystemBuilder::maxNodes()))
    return "the system would hold " + count(size.nodes) + " nodes, more than the " +
           std::to_string(NodeSystemBuilder::maxNodes()) + " a system can hold";
  const bool split = size.nodes >= static_cast<double>(NodeSystemImpl::kParallelNodes);
  const double needed = kBaseBytes + size.nodes * (kBytesPerNode + (split ? kPlanBytesPerNode : 0.0)) +
                        size.edges * (kBytesPerEdge + (split ? kPlanBytesPerEdge : 0.0)) +
                        size.torsionSprings * (kBytesPerTorsionSpring + (split ? kPlanBytesPerTorsionSpring : 0.0));
  const bool given = maxMemoryMb > 0;
  const double bound = given ? maxMemoryMb * 1e6 : availableMemoryBytes();
  if (!(bound > 0) || needed <= bound) return std::string();
  return "the system needs about " + megabytes(needed) + " (" + count(size.nodes) + " nodes, " + count(size.edges) +
         " springs, " + count(size.torsionSprings) + " torsion springs), more than the " + megabytes(bound) +
         (given ? " of --max-memory" : " of memory available (--max-memory sets the bound)");
}

std::shared_ptr<INodeSystem> createFromDocument(const pugi::xml_document& doc, const SchemeReadOptions& options,
                                                Reading& reading) {
  const pugi::xml_node data = doc.child("data");
  const pugi::xml_node nodes = data.child("nodes");
  const pugi::xml_node linksElement = data.child("links");
  const pugi::xml_node settings = data.child("settings");
  if (!data || !nodes || !linksElement) {
    return reading.fail("couldn't find nessesary data");
  }

  NodeSystemBuilder builder;
  std::vector<size_t> originNodes;
  std::vector<glm::dvec3> positions;
  const double defaultMass = nodes.attribute("default-mass").as_double(-1.0);
  // Counted before any is built, so that a scheme of more nodes than a system holds costs no memory.
  size_t declared = 0;
  for (pugi::xml_node node = nodes.child("node"); node; node = node.next_sibling("node")) ++declared;
  if (declared > NodeSystemBuilder::maxNodes())
    return reading.refuse("the scheme declares " + std::to_string(declared) + " nodes, more than the " +
                          std::to_string(NodeSystemBuilder::maxNodes()) + " a system can hold");

  for (pugi::xml_node node = nodes.child("node"); node; node = node.next_sibling("node")) {
    const double mass = node.attribute("mass").as_double(defaultMass);
    const std::string nodeName = "node " + std::to_string(originNodes.size());
    if (mass < 0) {
      const std::string why = node.attribute("mass")            ? "its mass is negative"
                              : nodes.attribute("default-mass") ? "it has no mass and default-mass is negative"
                                                                : "it has no mass and <nodes> gives no default-mass";
      return reading.fail("parse error: node mass is undefined", node, nodeName + ": " + why);
    }
    const char* text = node.text().get();
    // Echoed without a flush each: on a large scheme one write per node costs more than reading it. Standard
    // error is tied to standard output, so a message about this node still follows it in a joined stream.
    std::cout << text << '\n';
    glm::dvec3 position;
    if (!readTriple(text, position))
      return reading.fail("parse node error", node,
                          nodeName + ": the position needs three numbers" +
                              (std::strchr(text, ',') ? " separated by spaces, not commas" : ""));
    // An infinite coordinate makes every length through the node inf and every force on it nan.
    if (!isFinite(position))
      return reading.refuse("node " + std::to_string(originNodes.size()) + " lies at " + vectorText(position) +
                            "; coordinates must be finite numbers");
    positions.push_back(position);
    originNodes.push_back(builder.addNode(mass, position));
  }

  std::vector<std::pair<size_t, size_t>> links;
  for (pugi::xml_node link = linksElement.child("link"); link; link = link.next_sibling("link")) {
    unsigned long ends[2];
    if (scanNumbers(link.text().get(), ends, 2) != 2)
      return reading.fail("parse link error", link, "link " + std::to_string(links.size()) + ": it needs two node ids");
    const unsigned long from = ends[0], to = ends[1];
    builder.linkNodes(from, to);
    links.emplace_back(from, to);
  }

  if (const pugi::xml_node boxElement = data.child("box")) {
    PeriodicBox box;
    std::string why;
    if (!boxElement.attribute("size")) return reading.refuse("<box> needs size=\"Lx Ly Lz\"");
    if (!readPeriodicBox(boxElement.attribute("size").value(), boxElement.attribute("tilt").value(),
                         boxElement.attribute("periodic").value(), box, why))
      return reading.refuse("<box>: " + why);
    builder.setBox(box);
  }

  if (settings) {
    const std::string settingFault = nonFiniteSetting(settings);
    if (!settingFault.empty()) return reading.refuse(settingFault);
  }

  double resistance = 1.0;
  if (auto r = settings.child("resistance")) resistance = r.text().as_double(1.0);
  builder.addConstraint(std::make_shared<ResistanceForce>(resistance));

  applySettings(settings, builder);

  if (auto force = data.child("force")) {
    glm::dvec3 value;
    if (readTriple(force.attribute("value").value(), value)) {
      if (!isFinite(value)) return reading.refuse("in \"force\": the value " + vectorText(value) + " is not finite");
      builder.setGripForce(value);
      for (auto n = force.child("node"); n; n = n.next_sibling("node"))
        builder.gripTheNode(readSchemeUnsigned(n.text(), 0));
    }
  }

  std::vector<std::shared_ptr<StrainForce>> extraGrips;
  if (auto forces = data.child("forces")) {
    for (auto f = forces.first_child(); f; f = f.next_sibling()) {
      glm::dvec3 v;
      if (std::string(f.name()) == "grip" && readTriple(f.attribute("value").value(), v)) {
        if (!isFinite(v)) return reading.refuse("in \"forces\": a grip value " + vectorText(v) + " is not finite");
        auto grip = std::make_shared<StrainForce>();
        grip->setForce(v);
        for (auto n = f.child("node"); n; n = n.next_sibling("node")) grip->addNode(readSchemeUnsigned(n.text(), 0));
        builder.addConstraint(grip);
        extraGrips.push_back(grip);
      } else if (std::string(f.name()) == "central" && readTriple(f.attribute("center").value(), v)) {
        // An infinite big radius is a shell without outer bound; the center and the stiffness must be finite.
        const double stiffness = f.attribute("stiffness").as_double(1.0);
        if (!isFinite(v)) return reading.refuse("in \"forces\": a central center " + vectorText(v) + " is not finite");
        if (!std::isfinite(stiffness))
          return reading.refuse("in \"forces\": a central stiffness " + number(stiffness) + " is not finite");
        builder.addConstraint(std::make_shared<CentralForce>(v, f.attribute("small-radius").as_double(0.0),
                                                             f.attribute("big-radius").as_double(1.0), stiffness));
      }
    }
  }

  // Faults that would crash the build or make the integration meaningless are refused before it starts.
  if (originNodes.empty()) return reading.refuse("the scheme has no nodes");
  const std::string buildFault = builder.validate();
  if (!buildFault.empty()) return reading.refuse(buildFault);
  const std::string sizeFault = memoryFault(builder, options.maxMemoryMb);
  if (!sizeFault.empty()) return reading.refuse(sizeFault);
  // Finite ends can still lie further apart than a double holds; such a spring has no rest length.
  for (const auto& link : links) {
    if (!std::isfinite(glm::distance(positions[link.first], positions[link.second])))
      return reading.refuse("link " + std::to_string(link.first) + " " + std::to_string(link.second) +
                            " is longer than a finite number");
  }

  // validate() has passed, so create() builds the system.
  std::shared_ptr<INodeSystem> system = builder.create();
  std::cout << "model builded"
            << "\n";

  for (size_t i = 0; i < originNodes.size(); ++i) system->getNode(i)->addAttribute(kOriginAttribute);

  if (auto fixed = data.child("fixed")) {
    for (auto n = fixed.child("node"); n; n = n.next_sibling("node")) {
      const size_t id = readSchemeUnsigned(n.text(), 0);
      if (id >= system->getNumberOfNodes())
        return reading.refuse("fixed node " + std::to_string(id) + " does not exist (the system has " +
                              std::to_string(system->getNumberOfNodes()) + " nodes)");
      system->getNode(id)->fix(true);
    }
  }

  const std::string gripFault = system->getGrip()->validate(*system);
  if (!gripFault.empty()) return reading.refuse("in \"force\": " + gripFault);
  for (const auto& grip : extraGrips) {
    const std::string fault = grip->validate(*system);
    if (!fault.empty()) return reading.refuse("in \"forces\": " + fault);
  }

  // A free node without positive mass gets an infinite or undefined acceleration.
  for (size_t i = 0; i < system->getNumberOfNodes(); ++i) {
    auto node = system->getNode(i);
    if (!node->isFixed() && !(node->getMass() > 0.0))
      return reading.refuse("node " + std::to_string(i) + " has mass " + number(node->getMass()) +
                            "; a node that is not fixed needs a positive mass");
    if (!node->isFixed() && !std::isfinite(node->getMass()))
      return reading.refuse("node " + std::to_string(i) + " has mass " + number(node->getMass()) +
                            "; a node that is not fixed needs a finite mass");
  }
  return system;
}

// The whole text of the file, for line numbers; empty when it cannot be read.
std::string fileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::shared_ptr<INodeSystem> readDocument(const pugi::xml_document& doc, const pugi::xml_parse_result& result,
                                          const SchemeLines& lines, const SchemeReadOptions& options,
                                          Reading& reading) {
  if (!result) {
    reading.fail(std::string("parse error in createNodeSystem: ") + result.description());
    std::cout.flush();
    return nullptr;
  }
  reading.lines = &lines;
  reading.warnings = lintScheme(doc, lines);
  for (const auto& w : reading.warnings) std::cerr << w << "\n";
  if (options.strict && !reading.warnings.empty())
    return reading.refuse("--strict refuses a scheme with warnings (" + std::to_string(reading.warnings.size()) +
                          " above)");
  return createFromDocument(doc, options, reading);
}

std::shared_ptr<INodeSystem> readFile(const char* schemeFile, const SchemeReadOptions& options, Reading& reading) {
  // The XML library reads a directory as a file of impossible size and reports that it ran out of memory.
  struct stat info;
  if (stat(schemeFile, &info) == 0 && S_ISDIR(info.st_mode)) {
    reading.fail(std::string("parse error in createNodeSystem: ") + schemeFile + " is a directory, not a scheme file");
    std::cout.flush();
    return nullptr;
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_file(schemeFile);
  const std::string text = result ? fileText(schemeFile) : std::string();
  const SchemeLines lines(schemeFile, text.data(), text.size());
  return readDocument(doc, result, lines, options, reading);
}

}  // namespace

std::shared_ptr<INodeSystem> createNodeSystem(const char* schemeFile) {
  return createNodeSystem(schemeFile, SchemeReadOptions());
}

std::shared_ptr<INodeSystem> createNodeSystem(const char* schemeFile, const SchemeReadOptions& options) {
  Reading reading;
  return readFile(schemeFile, options, reading);
}

std::shared_ptr<INodeSystem> createNodeSystemFromBuffer(const void* contents, size_t size) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_buffer(contents, size);
  const SchemeLines lines("scheme", static_cast<const char*>(contents), size);
  Reading reading;
  return readDocument(doc, result, lines, SchemeReadOptions(), reading);
}

SchemeCheck checkSchemeFile(const std::string& path) {
  // The reader and the builder speak on the standard streams; a check keeps them quiet.
  std::ostringstream silenced;
  std::streambuf* const out = std::cout.rdbuf(silenced.rdbuf());
  std::streambuf* const err = std::cerr.rdbuf(silenced.rdbuf());
  Reading reading;
  std::shared_ptr<INodeSystem> system;
  try {
    system = readFile(path.c_str(), SchemeReadOptions(), reading);
  } catch (...) {
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    throw;
  }
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  SchemeCheck check;
  check.refused = !system;
  check.refusal = reading.refusal;
  check.warnings = std::move(reading.warnings);
  return check;
}

double availableMemoryBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  double kilobytes = 0;
  while (meminfo >> key >> kilobytes) {
    if (key == "MemAvailable:") return kilobytes * 1024.0;
    meminfo.ignore(256, '\n');
  }
  return 0.0;
}
