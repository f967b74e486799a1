// A point mass of the node system, as force laws, storages and drivers see it.
#pragma once

#include <cstddef>
#include <glm/vec3.hpp>

using glm::dvec3;

// The attribute of an origin node: one read from the scheme, not an extra node the builder inserted.
constexpr char kOriginAttribute = 'A';

class INode {
 public:
  virtual ~INode() = default;
  virtual size_t getId() const = 0;
  virtual double getMass() const = 0;
  virtual dvec3 getPosition() const = 0;
  // Zero while the node is fixed.
  virtual dvec3 getVelocity() const = 0;
  // Force / mass at the last state update; zero while the node is fixed.
  virtual dvec3 getAcceleration() const = 0;
  // One-character attributes, each kept once.
  virtual void addAttribute(char attr) = 0;
  virtual void removeAttribute(char attr) = 0;
  virtual bool hasAttribute(char attr) const = 0;
  // Adds f to the force accumulated in the current evaluation.
  virtual void applyForce(const dvec3& f) = 0;
  // Clears each accumulated-force component whose counterpart in dir is exactly 0.
  virtual void FixDirection(const dvec3& dir) = 0;
  virtual dvec3 getForce() const = 0;
  virtual void fix(bool fixed) = 0;
  virtual bool isFixed() const = 0;
};
