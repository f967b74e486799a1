// Draws the model's current frame through a camera: links as smooth lines chainWidth thick, then nodes as
// round points on top, ordinary nodes chainWidth across in dark cyan and origin nodes 1.2 times that in
// orange. Point sizes cannot change inside glBegin/glEnd, so nodes are drawn in runs of equal size, in id
// order, so that later nodes still cover earlier ones. A model without frames draws nothing.
#pragma once

#include <memory>

class Camera;
class NodeSystemModel;

class NodeSystemView {
public:
    NodeSystemView(std::shared_ptr<NodeSystemModel> model, float chainWidth);

    // Needs a current GL context and a one-unit-per-pixel projection with the origin bottom-left.
    void render(std::shared_ptr<Camera> camera);

private:
    std::shared_ptr<NodeSystemModel> model;
    float chainWidth;  // metres
};
