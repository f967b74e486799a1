// Draws the model's current frame through a camera: links as smooth lines chainWidth thick, then nodes as
// round points on top, ordinary nodes chainWidth across in dark cyan and origin nodes 1.2 times that in
// orange. Point sizes cannot change inside one draw, so nodes are drawn in runs of equal size, in id
// order, so that later nodes still cover earlier ones. A model without frames draws nothing.
// The vertices of a frame go to GL as client-side arrays, one draw for all links and one per run of nodes,
// instead of a call per vertex: the same vertices, colours and order as glBegin/glVertex would give.
#pragma once

#include <cstdint>
#include <glm/vec2.hpp>
#include <memory>
#include <vector>

class Camera;
class NodeSystemModel;

class NodeSystemView {
 public:
  NodeSystemView(std::shared_ptr<NodeSystemModel> model, float chainWidth);

  // Needs a current GL context and a one-unit-per-pixel projection with the origin bottom-left.
  void render(std::shared_ptr<Camera> camera);

 private:
  void draw(const Camera& camera);

  std::shared_ptr<NodeSystemModel> model;
  float chainWidth;  // metres
  // Room for one frame's screen vertices and node colours, reused from frame to frame.
  std::vector<glm::vec2> vertices;
  std::vector<uint8_t> colours;  // RGBA per node
};
