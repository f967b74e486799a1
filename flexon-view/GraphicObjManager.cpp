// Process-wide registry of GL objects.
#include "GraphicObjManager.h"

#include <set>

// Holds shared ownership of each registered object in one lazily created instance, so an object
// outlives its other owners and ReleaseGraphics can still reach it.
struct GraphicObjManager::Representation {
  // Ordered by pointer value, so one object is held at most once.
  using ObjectList = std::set<std::shared_ptr<GraphicObject>>;

  ObjectList objects;
  static std::shared_ptr<GraphicObjManager> instance;
};

std::shared_ptr<GraphicObjManager> GraphicObjManager::Representation::instance;

GraphicObject::~GraphicObject() = default;

GraphicObjManager::GraphicObjManager() : rep(new Representation) {}

// Only drops the registry's references and calls no Release, so ReleaseGraphics has to run
// earlier, while the context exists.
GraphicObjManager::~GraphicObjManager() { delete rep; }

std::shared_ptr<GraphicObjManager> GraphicObjManager::Instance() {
  if (!Representation::instance) {
    // The constructor is private, which rules out make_shared here.
    Representation::instance.reset(new GraphicObjManager);
  }
  return Representation::instance;
}

void GraphicObjManager::RegisterObject(std::shared_ptr<GraphicObject> object) {
  rep->objects.insert(std::move(object));
}

void GraphicObjManager::ReleaseGraphics() {
  for (const auto& object : rep->objects) {
    object->Release();
  }
}
