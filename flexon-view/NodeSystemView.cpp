// Immediate-mode drawing of links and nodes.
#include "NodeSystemView.h"

#include <GL/glew.h>

#include <cstdint>
#include <utility>

#include "Camera.h"
#include "NodeSystemModel.h"

namespace {

glm::vec3 toFloat(const dvec3& v) { return glm::vec3(v); }
}  // namespace

NodeSystemView::NodeSystemView(std::shared_ptr<NodeSystemModel> a_model, float a_chainWidth)
    : model(std::move(a_model)), chainWidth(a_chainWidth) {}

void NodeSystemView::render(std::shared_ptr<Camera> camera) {
  // Blending, smoothing, widths and the model-view matrix are the caller's again afterwards.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT | GL_POINT_BIT);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  draw(*camera);
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

void NodeSystemView::draw(const Camera& camera) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_POINT_SMOOTH);

  // Positions live in frames; without one there is nothing to place.
  if (model->getNumberOfFrames() == 0) return;

  // Arrays are bound only for this drawing; the caller's client state comes back afterwards.
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);

  const size_t numberOfLinks = model->getNumberOfLinks();
  vertices.resize(2 * numberOfLinks);
  for (size_t i = 0; i < numberOfLinks; ++i) {
    const auto link = model->getLink(i);
    vertices[2 * i] = camera.toScreen(toFloat(model->getNodePosition(link.first)));
    vertices[2 * i + 1] = camera.toScreen(toFloat(model->getNodePosition(link.second)));
  }
  glLineWidth(camera.toPixels(chainWidth));
  glColor4ub(0, 192, 227, 255);
  if (numberOfLinks > 0) {
    glVertexPointer(2, GL_FLOAT, 0, vertices.data());
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(2 * numberOfLinks));
  }

  const size_t numberOfNodes = model->getNumberOfNodes();
  const float nodeSize = camera.toPixels(chainWidth);
  const float originSize = camera.toPixels(static_cast<float>(static_cast<double>(chainWidth) * 1.2));
  static const uint8_t kNodeColour[4] = {0, 130, 155, 255};
  static const uint8_t kOriginColour[4] = {255, 186, 0, 255};
  vertices.resize(numberOfNodes);
  colours.resize(4 * numberOfNodes);
  for (size_t i = 0; i < numberOfNodes; ++i) {
    vertices[i] = camera.toScreen(toFloat(model->getNodePosition(i)));
    const uint8_t* colour = model->isNodeOrigin(i) ? kOriginColour : kNodeColour;
    for (int c = 0; c < 4; ++c) colours[4 * i + c] = colour[c];
  }
  if (numberOfNodes > 0) {
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
    // A new size closes the run: the point size is fixed for one draw.
    size_t first = 0;
    while (first < numberOfNodes) {
      const float size = model->isNodeOrigin(first) ? originSize : nodeSize;
      size_t last = first + 1;
      while (last < numberOfNodes && (model->isNodeOrigin(last) ? originSize : nodeSize) == size) ++last;
      glPointSize(size);
      glDrawArrays(GL_POINTS, static_cast<GLint>(first), static_cast<GLsizei>(last - first));
      first = last;
    }
  }
  glPopClientAttrib();
  // The current colour is left as per-vertex colours would leave it: the last node's.
  if (numberOfNodes > 0) glColor4ubv(&colours[4 * (numberOfNodes - 1)]);
}
