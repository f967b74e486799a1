// Process-wide registry of GL objects, so that all of them can be deleted while the context still exists.
#pragma once

#include <memory>

// A GL resource that the registry can free.
class GraphicObject {
 public:
  virtual ~GraphicObject();
  // Frees the GL resource this object stands for.
  virtual void Release() = 0;
};

class GraphicObjManager {
 public:
  // The one registry, created on first use and kept until process exit.
  static std::shared_ptr<GraphicObjManager> Instance();

  ~GraphicObjManager();

  // Adds the object; adding the same object again changes nothing.
  void RegisterObject(std::shared_ptr<GraphicObject> object);
  // Releases every registered object; the objects stay registered.
  void ReleaseGraphics();

 private:
  struct Representation;

  GraphicObjManager();
  GraphicObjManager(const GraphicObjManager&);
  GraphicObjManager& operator=(const GraphicObjManager&);

  Representation* rep;
};
