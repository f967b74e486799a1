// Immediate-mode drawing of links and nodes.
#include "NodeSystemView.h"

#include "Camera.h"
#include "NodeSystemModel.h"

#include <GL/glew.h>

#include <utility>

namespace {

glm::vec3 toFloat(const dvec3& v) { return glm::vec3(v); }

}  // namespace

NodeSystemView::NodeSystemView(std::shared_ptr<NodeSystemModel> a_model, float a_chainWidth)
    : model(std::move(a_model)), chainWidth(a_chainWidth) {}

void NodeSystemView::render(std::shared_ptr<Camera> camera) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);

    // Positions live in frames; without one there is nothing to place.
    if (model->getNumberOfFrames() == 0) return;

    glLineWidth(camera->toPixels(chainWidth));
    glBegin(GL_LINES);
    glColor4ub(0, 192, 227, 255);
    for (size_t i = 0; i < model->getNumberOfLinks(); ++i) {
        const auto link = model->getLink(i);
        const glm::vec2 a = camera->toScreen(toFloat(model->getNodePosition(link.first)));
        const glm::vec2 b = camera->toScreen(toFloat(model->getNodePosition(link.second)));
        glVertex2f(a.x, a.y);
        glVertex2f(b.x, b.y);
    }
    glEnd();

    const float nodeSize = camera->toPixels(chainWidth);
    const float originSize = camera->toPixels(static_cast<float>(static_cast<double>(chainWidth) * 1.2));
    bool inBatch = false;
    float batchSize = 0.0f;
    for (size_t i = 0; i < model->getNumberOfNodes(); ++i) {
        const bool origin = model->isNodeOrigin(i);
        const float size = origin ? originSize : nodeSize;
        // A new size closes the run: glPointSize is not allowed between glBegin and glEnd.
        if (!inBatch || size != batchSize) {
            if (inBatch) glEnd();
            glPointSize(size);
            glBegin(GL_POINTS);
            inBatch = true;
            batchSize = size;
        }
        if (origin) {
            glColor4ub(255, 186, 0, 255);
        } else {
            glColor4ub(0, 130, 155, 255);
        }
        const glm::vec2 p = camera->toScreen(toFloat(model->getNodePosition(i)));
        glVertex2f(p.x, p.y);
    }
    if (inBatch) glEnd();
}
