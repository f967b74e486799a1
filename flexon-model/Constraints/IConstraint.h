// Force laws: a constraint adds forces to the nodes of the system it is assigned to.
#pragma once

#include <memory>

class INodeSystem;
class IConstraintSwitcher;

class IConstraint {
 public:
  virtual ~IConstraint() = default;
  // Adds this law's forces at time t through INode::applyForce; does nothing once the system is gone.
  virtual void solve(double t) = 0;
  // Prints the law's state; most laws have none.
  virtual void LogState() {}

  void assignToSystem(std::weak_ptr<INodeSystem> a_system) {
    system = std::move(a_system);
    target = system.lock().get();
  }

 protected:
  // The assigned system for the duration of a solve, or null once it is gone. Checking for expiry reads the
  // reference count without changing it, which keeps the per-constraint cost of an evaluation low.
  INodeSystem* liveSystem() const { return system.expired() ? nullptr : target; }

  std::weak_ptr<INodeSystem> system;

 private:
  INodeSystem* target = nullptr;
};

// A constraint that acts only while enabled; an optional switcher may change that before each solve.
class ISwitchableConstraint : public IConstraint {
 public:
  void enable(bool a_enabled) { enabled = a_enabled; }
  bool isEnabled() const { return enabled; }
  // Takes ownership of the raw switcher.
  void setSwitcher(IConstraintSwitcher* a_switcher) { switcher.reset(a_switcher); }
  void setSwitcher(std::shared_ptr<IConstraintSwitcher> a_switcher) { switcher = std::move(a_switcher); }
  std::shared_ptr<IConstraintSwitcher> getSwitcher() const { return switcher; }
  // The switcher without a reference-count round trip; null when none is set.
  IConstraintSwitcher* switcherPointer() const { return switcher.get(); }

 protected:
  // A force that is constructed to act should act.
  bool enabled = true;
  std::shared_ptr<IConstraintSwitcher> switcher;
};

// Decides over time whether a switchable constraint acts.
class IConstraintSwitcher {
 public:
  virtual ~IConstraintSwitcher() = default;
  // Called immediately before the constraint's solve(t).
  virtual void switchConstraint(double t) = 0;

  void assignToConstraint(std::weak_ptr<ISwitchableConstraint> a_constraint) { constraint = std::move(a_constraint); }

 protected:
  std::weak_ptr<ISwitchableConstraint> constraint;
};
