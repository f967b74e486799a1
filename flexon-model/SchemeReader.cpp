// The scheme reader: nodes, links, settings and forces of an XML scheme fed to the node system builder.
//
// Beyond the file format itself it refuses schemes that cannot be integrated soundly: no nodes, node ids in
// links, grips or fixed lists that name no node, a grip holding a node twice or holding a node without a
// positive mass, a free node without a positive mass, and extra-node settings that cannot be built.
#include "SchemeReader.h"

#include "Constraints/CentralForce.h"
#include "Constraints/ResistanceForce.h"
#include "Constraints/StrainForce.h"
#include "NodeSystemBuilder.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Three numbers with "%lf %lf %lf"; false unless all three were read.
bool readTriple(const char* text, glm::dvec3& v) {
  double x = 0, y = 0, z = 0;
  if (sscanf(text, "%lf %lf %lf", &x, &y, &z) != 3) return false;
  v = glm::dvec3(x, y, z);
  return true;
}

std::string number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

std::shared_ptr<INodeSystem> refuse(const std::string& message) {
  std::cout << "scheme error: " << message << "\n";
  return nullptr;
}

void applySettings(const pugi::xml_node& settings, NodeSystemBuilder& builder) {
  if (!settings) return;
  if (auto s = settings.child("spring-stiffness")) builder.setDefaultSpringStiffness(s.text().as_double(0.0));
  if (auto s = settings.child("torsion-stiffness")) builder.setDefaultTorsionSpringStiffness(s.text().as_double(0.0));
  if (auto s = settings.child("persistance-length")) builder.setDefaultPersistanceLength(s.text().as_double(0.0));
  if (auto s = settings.child("absolute-temperature")) builder.setDefaultTemperature(s.text().as_double(0.0));
  if (auto s = settings.child("contour-length-multipler"))
    builder.setDefaultContourLengthMultiper(s.text().as_double(0.0));
  if (auto s = settings.child("units-per-extra-node")) builder.setDefaultUnitsPerExtraNode(s.text().as_double(0.0));
  if (auto s = settings.child("extra-nodes-per-edge")) builder.setDefaultExtraNodesPerEdge(s.text().as_uint(0));
  if (auto s = settings.child("use-extra-nodes")) builder.useExtraNodes(s.text().as_bool(false));
  if (auto s = settings.child("constant-extra-nodes")) builder.usingConstantNumberOfExtraNodes(s.text().as_bool(false));
  if (auto s = settings.child("worm-like")) builder.enableWormLikeChains(s.text().as_bool(false));
}

}  // namespace

std::shared_ptr<INodeSystem> createNodeSystem(const char* schemeFile) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_file(schemeFile);
  if (!result) {
    std::cout << "parse error in createNodeSystem: " << result.description() << std::endl;
    return nullptr;
  }

  const pugi::xml_node data = doc.child("data");
  const pugi::xml_node nodes = data.child("nodes");
  const pugi::xml_node links = data.child("links");
  const pugi::xml_node settings = data.child("settings");
  if (!data || !nodes || !links) {
    std::cout << "couldn't find nessesary data\n";
    return nullptr;
  }

  NodeSystemBuilder builder;
  std::vector<size_t> originNodes;
  const double defaultMass = nodes.attribute("default-mass").as_double(-1.0);

  for (pugi::xml_node node = nodes.child("node"); node; node = node.next_sibling("node")) {
    const double mass = node.attribute("mass").as_double(defaultMass);
    if (mass < 0) {
      std::cout << "parse error: node mass is undefined\n";
      return nullptr;
    }
    const char* text = node.text().get();
    std::cout << text << std::endl;
    glm::dvec3 position;
    if (!readTriple(text, position)) {
      std::cout << "parse node error\n";
      return nullptr;
    }
    originNodes.push_back(builder.addNode(mass, position));
  }

  for (pugi::xml_node link = links.child("link"); link; link = link.next_sibling("link")) {
    unsigned long from = 0, to = 0;
    if (sscanf(link.text().get(), "%lu %lu", &from, &to) != 2) {
      std::cout << "parse link error\n";
      return nullptr;
    }
    builder.linkNodes(from, to);
  }

  double resistance = 1.0;
  if (auto r = settings.child("resistance")) resistance = r.text().as_double(1.0);
  builder.addConstraint(std::make_shared<ResistanceForce>(resistance));

  applySettings(settings, builder);

  if (auto force = data.child("force")) {
    glm::dvec3 value;
    if (readTriple(force.attribute("value").value(), value)) {
      builder.setGripForce(value);
      for (auto n = force.child("node"); n; n = n.next_sibling("node")) builder.gripTheNode(n.text().as_uint(0));
    }
  }

  std::vector<std::shared_ptr<StrainForce>> extraGrips;
  if (auto forces = data.child("forces")) {
    for (auto f = forces.first_child(); f; f = f.next_sibling()) {
      glm::dvec3 v;
      if (std::string(f.name()) == "grip" && readTriple(f.attribute("value").value(), v)) {
        auto grip = std::make_shared<StrainForce>();
        grip->setForce(v);
        for (auto n = f.child("node"); n; n = n.next_sibling("node")) grip->addNode(n.text().as_uint(0));
        builder.addConstraint(grip);
        extraGrips.push_back(grip);
      } else if (std::string(f.name()) == "central" && readTriple(f.attribute("center").value(), v)) {
        builder.addConstraint(std::make_shared<CentralForce>(v, f.attribute("small-radius").as_double(0.0),
                                                             f.attribute("big-radius").as_double(1.0),
                                                             f.attribute("stiffness").as_double(1.0)));
      }
    }
  }

  // Faults that would crash the build or make the integration meaningless are refused before it starts.
  if (originNodes.empty()) return refuse("the scheme has no nodes");
  const std::string buildFault = builder.validate();
  if (!buildFault.empty()) return refuse(buildFault);

  std::shared_ptr<INodeSystem> system = builder.create();
  if (!system) return refuse("the node system could not be built");
  std::cout << "model builded" << "\n";

  for (size_t i = 0; i < originNodes.size(); ++i) system->getNode(i)->addAttribute('A');

  if (auto fixed = data.child("fixed")) {
    for (auto n = fixed.child("node"); n; n = n.next_sibling("node")) {
      const size_t id = n.text().as_uint(0);
      if (id >= system->getNumberOfNodes())
        return refuse("fixed node " + std::to_string(id) + " does not exist (the system has " +
                      std::to_string(system->getNumberOfNodes()) + " nodes)");
      system->getNode(id)->fix(true);
    }
  }

  const std::string gripFault = system->getGrip()->validate(*system);
  if (!gripFault.empty()) return refuse("in \"force\": " + gripFault);
  for (const auto& grip : extraGrips) {
    const std::string fault = grip->validate(*system);
    if (!fault.empty()) return refuse("in \"forces\": " + fault);
  }

  // A free node without positive mass gets an infinite or undefined acceleration.
  for (size_t i = 0; i < system->getNumberOfNodes(); ++i) {
    auto node = system->getNode(i);
    if (!node->isFixed() && !(node->getMass() > 0.0))
      return refuse("node " + std::to_string(i) + " has mass " + number(node->getMass()) +
                    "; a node that is not fixed needs a positive mass");
  }
  return system;
}
