// Rigidity of a scheme: reading it, the plane test, the pebble game and the report.
#include "Rigidity.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <glm/geometric.hpp>
#include <iostream>
#include <pugixml.hpp>
#include <random>

#include "JsonLine.h"
#include "PebbleGame.h"
#include "SchemeReader.h"
#include "SchemeWriter.h"
#include "TextScan.h"

namespace {

// A node id as the reader takes it: base 16 after "0x", else base 10.
unsigned long readId(const char* s) {
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  const char* digits = (*s == '-' || *s == '+') ? s + 1 : s;
  const int base = (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) ? 16 : 10;
  return std::strtoul(s, nullptr, base);
}

// The periodic axes a scheme's <box> names, as "x y"; empty when it has none.
std::string periodicAxes(const pugi::xml_node& data) {
  std::string axes;
  for (const char* c = data.child("box").attribute("periodic").value(); *c; ++c)
    if (!std::isspace(static_cast<unsigned char>(*c)) && *c != ',')
      axes += axes.empty() ? std::string(1, *c) : std::string(" ") + *c;
  return axes;
}

}  // namespace

SchemeGraph readSchemeGraph(const std::string& path) {
  const SchemeCheck check = checkSchemeFile(path);
  for (const std::string& w : check.warnings) std::cerr << w << "\n";
  if (check.refused) throw NetInputError("the scheme reader refuses " + path + ": " + check.refusal);
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str())) throw NetInputError("cannot read " + path);
  const std::string axes = periodicAxes(doc.child("data"));
  if (!axes.empty())
    throw NetInputError(path + " is periodic along " + axes +
                        ". The pebble game here counts finite networks: across a periodic boundary a network can hold "
                        "more independent bonds than a finite one with the same links, and has 2 rigid-body motions, "
                        "not 3, so its counts would be wrong");
  const pugi::xml_node data = doc.child("data");
  SchemeGraph graph;
  for (auto n = data.child("nodes").child("node"); n; n = n.next_sibling("node")) {
    double xyz[3] = {0, 0, 0};
    scanNumbers(n.text().get(), xyz, 3);
    graph.net.nodes.emplace_back(xyz[0], xyz[1], xyz[2]);
  }
  for (auto l = data.child("links").child("link"); l; l = l.next_sibling("link")) {
    unsigned long ends[2] = {0, 0};
    scanNumbers(l.text().get(), ends, 2);
    graph.net.links.emplace_back(static_cast<uint32_t>(ends[0]), static_cast<uint32_t>(ends[1]));
  }
  // Extra nodes may be fixed or gripped too; they are not part of the bar network.
  const size_t count = graph.net.nodes.size();
  for (auto n = data.child("fixed").child("node"); n; n = n.next_sibling("node"))
    if (readId(n.text().get()) < count) graph.fixed.push_back(static_cast<uint32_t>(readId(n.text().get())));
  for (auto n = data.child("force").child("node"); n; n = n.next_sibling("node"))
    if (readId(n.text().get()) < count) graph.gripped.push_back(static_cast<uint32_t>(readId(n.text().get())));
  graph.extraNodes = data.child("settings").child("use-extra-nodes").text().as_bool(true) && !graph.net.links.empty();
  return graph;
}

void requirePlanar(const Network& net, const std::string& what) {
  if (net.nodes.size() < 4) return;
  glm::dvec3 low = net.nodes[0], high = net.nodes[0];
  for (const glm::dvec3& p : net.nodes) low = glm::min(low, p), high = glm::max(high, p);
  const double tolerance = 1e-9 * std::max(1.0, glm::length(high - low));
  // The plane through the first node and the two that make the largest triangle with it in turn.
  const glm::dvec3 o = net.nodes[0];
  size_t far = 0;
  for (size_t k = 1; k < net.nodes.size(); ++k)
    if (glm::length(net.nodes[k] - o) > glm::length(net.nodes[far] - o)) far = k;
  const glm::dvec3 u = net.nodes[far] - o;
  glm::dvec3 normal(0.0);
  for (const glm::dvec3& p : net.nodes) {
    const glm::dvec3 n = glm::cross(u, p - o);
    if (glm::length(n) > glm::length(normal)) normal = n;
  }
  // All on one line: planar.
  if (!(glm::length(normal) > tolerance * glm::length(u))) return;
  normal = glm::normalize(normal);
  for (size_t k = 0; k < net.nodes.size(); ++k) {
    const double off = std::fabs(glm::dot(net.nodes[k] - o, normal));
    if (off > tolerance)
      throw NetInputError(what + " is not a 2D network: node " + std::to_string(k) + " lies " + numberText(off) +
                          " off the plane of the others. The pebble game counts the rigidity of 2D networks only");
  }
}

RigidityResult analyseRigidity(const SchemeGraph& graph) {
  const Network& net = graph.net;
  PebbleGame game(net.nodes.size());
  // The counts do not depend on the order the bonds are played in, but the searches' lengths do: in a random
  // order the rigid regions grow from everywhere at once, and a diluted lattice plays several times faster than
  // row by row.
  std::vector<size_t> order(net.links.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::mt19937_64 shuffle(1);
  for (size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[shuffle() % k]);
  for (size_t k : order) game.addBond(net.links[k].first, net.links[k].second);
  RigidityResult r;
  r.nodes = net.nodes.size();
  r.bonds = net.links.size();
  r.redundantBonds = r.bonds - game.independentBonds();
  r.floppyModes = game.floppyModes();
  const RigidClusters clusters = game.clusters(net.links);
  r.rigidClusters = clusters.members.size();
  std::vector<bool> isFixed(net.nodes.size(), false), isGripped(net.nodes.size(), false);
  for (uint32_t id : graph.fixed) isFixed[id] = true;
  for (uint32_t id : graph.gripped) isGripped[id] = true;
  for (const auto& m : clusters.members) {
    r.largestCluster = std::max(r.largestCluster, m.size());
    bool fixedIn = false, grippedIn = false;
    for (uint32_t id : m) fixedIn = fixedIn || isFixed[id], grippedIn = grippedIn || isGripped[id];
    r.spanning = r.spanning || (fixedIn && grippedIn);
  }
  return r;
}

std::string rigidityReport(const RigidityResult& r, bool json) {
  const std::pair<const char*, size_t> counts[] = {{"nodes", r.nodes},
                                                   {"bonds", r.bonds},
                                                   {"redundant_bonds", r.redundantBonds},
                                                   {"floppy_modes", r.floppyModes},
                                                   {"rigid_clusters", r.rigidClusters},
                                                   {"largest_cluster", r.largestCluster}};
  if (json) {
    flexon::JsonObject object;
    for (const auto& [key, value] : counts) object[key] = value;
    object["spanning"] = r.spanning;
    return flexon::jsonLine(object);
  }
  std::string text;
  for (const auto& [key, value] : counts) text += std::string(key) + " " + std::to_string(value) + "\n";
  return text + "spanning " + (r.spanning ? "true" : "false") + "\n";
}
