// Draws the model's current frame through a camera: links as smooth lines chainWidth thick, then nodes as
// round points on top, ordinary nodes chainWidth across in dark cyan and origin nodes 1.2 times that in
// orange. Point sizes cannot change inside one draw, so nodes are drawn in runs of equal size, in id
// order, so that later nodes still cover earlier ones. A model without frames draws nothing.
// The vertices of a frame go to GL as client-side arrays, one draw for all links and one per run of nodes,
// instead of a call per vertex: the same vertices, colours and order as glBegin/glVertex would give.
// With strain colouring on, each link takes its colour from its strain against the first frame on a
// diverging map (compressed blue, unstretched grey, stretched red) spanning the largest strain seen.
// A model with a periodic box draws the box's outline first, thin and grey: the parallelogram of a and b, or
// the whole cell's twelve edges when z is periodic. A link whose ends lie on either side of a periodic face is
// drawn as its minimum image twice, once from each end, never across the box; its strain is the image's.
#pragma once

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <vector>

class Camera;
class NodeSystemModel;
struct PeriodicBox;

class NodeSystemView {
 public:
  NodeSystemView(std::shared_ptr<NodeSystemModel> model, float chainWidth);

  // Needs a current GL context and a one-unit-per-pixel projection with the origin bottom-left.
  void render(std::shared_ptr<Camera> camera);

  void setStrainColouring(bool on);
  bool isStrainColouring() const { return strainColouring; }
  // Largest |strain| over up to kRangeSamples frames spread over the solution: the map spans [-range, range].
  double getStrainRange() const { return strainRange; }
  // Strain L / L0 - 1 of link `index` in the current frame, against its length L0 in the first frame; 0 for a
  // link of zero length there.
  double linkStrain(size_t index) const;
  // The diverging map at t in [-1, 1] (clamped): -1 blue, 0 grey, 1 red; alpha 255.
  static void strainColour(double t, uint8_t rgba[4]);
  static constexpr size_t kRangeSamples = 64;
  // The edges of the box's outline as pairs of points: the a-b parallelogram, or the cell's twelve edges.
  static std::vector<glm::dvec3> boxOutline(const PeriodicBox& box);

 private:
  void draw(const Camera& camera);
  // Lengths in the first frame and the map's range; once, when colouring is first asked for.
  void measureReference();

  std::shared_ptr<NodeSystemModel> model;
  float chainWidth;  // metres
  // Room for one frame's screen vertices and node colours, reused from frame to frame.
  std::vector<glm::vec2> vertices;
  std::vector<uint8_t> colours;      // RGBA per node
  std::vector<uint8_t> linkColours;  // RGBA per link end
  bool strainColouring = false;
  bool measured = false;
  std::vector<double> referenceLengths;
  double strainRange = 0.0;
};
