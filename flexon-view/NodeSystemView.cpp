// Immediate-mode drawing of links and nodes.
#include "NodeSystemView.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "BoxFile.h"
#include "Camera.h"
#include "NodeSystemModel.h"

namespace {

glm::vec3 toFloat(const dvec3& v) { return glm::vec3(v); }

// The link's extent from its first end to its second: across a periodic face, the minimum image.
dvec3 linkVector(const NodeSystemModel& model, size_t index) {
  const auto link = model.getLink(index);
  const dvec3 d = model.getNodePosition(link.second) - model.getNodePosition(link.first);
  return model.hasBox() ? model.getBox().minimumImage(d) : d;
}

double linkLength(const NodeSystemModel& model, size_t index) {
  const dvec3 d = linkVector(model, index);
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Zoomed in on a structure much smaller than the links are thick, lines and points stop growing where the
// closest zoom of 2048 pixels per metre left them, instead of covering the whole network.
float onScreen(float pixels) { return std::min(pixels, 2048.0f * 0.12f); }

constexpr float kBoxLineWidth = 1.5f;  // pixels

double strainOf(double length, double reference) { return reference > 0.0 ? length / reference - 1.0 : 0.0; }

}  // namespace

void NodeSystemView::strainColour(double t, uint8_t rgba[4]) {
  static const double kGrey[3] = {140, 140, 140};
  static const double kBlue[3] = {40, 90, 255};
  static const double kRed[3] = {255, 40, 30};
  if (!(t >= -1.0)) t = t > 0.0 ? 1.0 : -1.0;  // NaN counts as compressed, -inf too
  if (t > 1.0) t = 1.0;
  const double* end = t < 0.0 ? kBlue : kRed;
  const double a = std::fabs(t);
  for (int c = 0; c < 3; ++c) rgba[c] = static_cast<uint8_t>(std::lround(kGrey[c] + (end[c] - kGrey[c]) * a));
  rgba[3] = 255;
}

void NodeSystemView::setStrainColouring(bool on) {
  strainColouring = on;
  if (on && !measured) measureReference();
}

double NodeSystemView::linkStrain(size_t index) const {
  const double reference = index < referenceLengths.size() ? referenceLengths[index] : 0.0;
  return strainOf(linkLength(*model, index), reference);
}

void NodeSystemView::measureReference() {
  measured = true;
  const size_t frames = model->getNumberOfFrames();
  const size_t links = model->getNumberOfLinks();
  if (frames == 0) return;
  const size_t shown = model->getCurrentFrame();
  model->setCurrentFrame(0);
  referenceLengths.resize(links);
  for (size_t i = 0; i < links; ++i) referenceLengths[i] = linkLength(*model, i);
  // Sampled frames, first and last included, bound the cost for long solutions.
  const size_t samples = std::min(frames, kRangeSamples);
  double range = 0.0;
  for (size_t k = 0; k < samples; ++k) {
    model->setCurrentFrame(samples == 1 ? 0 : k * (frames - 1) / (samples - 1));
    for (size_t i = 0; i < links; ++i) {
      const double s = std::fabs(strainOf(linkLength(*model, i), referenceLengths[i]));
      if (std::isfinite(s)) range = std::max(range, s);
    }
  }
  strainRange = range;
  model->setCurrentFrame(shown);
}

std::vector<glm::dvec3> NodeSystemView::boxOutline(const PeriodicBox& box) {
  const glm::dmat3 h = box.cell();
  const dvec3 a = h[0], b = h[1], c = h[2];
  const dvec3 o(0.0);
  std::vector<dvec3> edges = {o, a, a, a + b, a + b, b, b, o};
  if (box.periodic[2]) {
    // The face at c, and the four edges along c.
    for (size_t i = 0, n = edges.size(); i < n; ++i) edges.push_back(edges[i] + c);
    for (const dvec3& corner : {o, a, a + b, b}) {
      edges.push_back(corner);
      edges.push_back(corner + c);
    }
  }
  return edges;
}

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

  if (model->hasBox()) {
    // Under the links: a thin grey outline, whatever the zoom.
    const std::vector<dvec3> edges = boxOutline(model->getBox());
    vertices.resize(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) vertices[i] = camera.toScreen(toFloat(edges[i]));
    glLineWidth(kBoxLineWidth);
    glColor4ub(128, 128, 128, 255);
    glVertexPointer(2, GL_FLOAT, 0, vertices.data());
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(vertices.size()));
  }

  const size_t numberOfLinks = model->getNumberOfLinks();
  vertices.clear();
  linkColours.clear();
  for (size_t i = 0; i < numberOfLinks; ++i) {
    const auto link = model->getLink(i);
    const dvec3 p1 = model->getNodePosition(link.first);
    const dvec3 p2 = model->getNodePosition(link.second);
    const dvec3 d = p2 - p1;
    const dvec3 image = model->hasBox() ? model->getBox().minimumImage(d) : d;
    vertices.push_back(camera.toScreen(toFloat(p1)));
    if (image == d) {
      vertices.push_back(camera.toScreen(toFloat(p2)));
    } else {
      // Across a periodic face: the image from each end, each leaving the box where the other enters it.
      vertices.push_back(camera.toScreen(toFloat(p1 + image)));
      vertices.push_back(camera.toScreen(toFloat(p2 - image)));
      vertices.push_back(camera.toScreen(toFloat(p2)));
    }
    if (strainColouring) {
      uint8_t rgba[4];
      strainColour(strainRange > 0.0 ? linkStrain(i) / strainRange : 0.0, rgba);
      for (size_t end = linkColours.size() / 4; end < vertices.size(); ++end)
        linkColours.insert(linkColours.end(), rgba, rgba + 4);
    }
  }
  glLineWidth(onScreen(camera.toPixels(chainWidth)));
  glColor4ub(0, 192, 227, 255);
  if (!vertices.empty()) {
    glVertexPointer(2, GL_FLOAT, 0, vertices.data());
    if (strainColouring) {
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(4, GL_UNSIGNED_BYTE, 0, linkColours.data());
    }
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(vertices.size()));
    glDisableClientState(GL_COLOR_ARRAY);
  }

  const size_t numberOfNodes = model->getNumberOfNodes();
  const float nodeSize = onScreen(camera.toPixels(chainWidth));
  const float originSize = onScreen(camera.toPixels(static_cast<float>(static_cast<double>(chainWidth) * 1.2)));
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
