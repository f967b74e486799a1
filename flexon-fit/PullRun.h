// A diagram run as the fit sees it: the scheme's pull and worm-like-chain law, and the rests it recorded.
//
// The strain of a rest is measured against the extent along the pull of the structure as built (the sum over
// its edges of their length along the pull), so the extension beyond the built length is strain x that extent.
// The scheme's own law is read off the chains the builder made: for a straight chain along the pull its contour
// length is the sum of theirs, the multiplier x the built length.
#pragma once

#include <cstddef>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

#include "DiagramFile.h"
#include "INodeSystem.h"
#include "OutputNames.h"
#include "SolutionReader.h"
#include "WormLikeChainFit.h"

// Force and length units: positions are in the length unit, forces in the force unit, so the scheme's
// persistance-length setting P gives kB T / P in the force unit when P is the persistence length x the
// energy unit (force unit x length unit, in joules).
struct Units {
  std::string force = "N";
  std::string length = "m";
  double energy = 1.0;  // joules per force unit x length unit
};

// Parses "pN,nm" style names; false with a message for an unknown name.
bool parseUnits(const std::string& text, Units& units, std::string& error);

struct PullRun {
  std::string schemePath;
  std::string diagramPath;
  bool wormLike = false;          // the edges carry worm-like chains
  bool uniformLaw = true;         // every chain has the same temperature and persistence length
  double temperature = 0;         // K
  double persistanceSetting = 0;  // the chains' persistance-length value
  double contourLength = 0;       // the chains' contour lengths (multiplier x rest length), added up
  glm::dvec3 direction{0.0};      // unit vector of the pull
  double forceMax = 0;            // magnitude of the scheme's pull: the last level of the staircase
  double initialExtent = 0;       // extent along the pull as built: the strain's reference
  std::vector<size_t> gripNodes;  // the nodes the pull holds
  std::vector<glm::dvec3> builtPositions;
  std::vector<bool> isOrigin;                    // per node: one of the scheme's own nodes
  std::vector<std::pair<size_t, size_t>> links;  // the built edges
  std::vector<DiagramPoint> rests;
  std::string statesPath;                // the .sta read, empty when none was
  std::vector<double> gripDisplacement;  // per rest, from the .sta: the grip's mean move along the pull

  // Where the extension of a rest comes from.
  enum class Extension { Strain, Grip };

  // kB T in the units.
  double kT(const Units& units) const;
  // The scheme's own persistence and contour lengths in the units; not a number without worm-like chains.
  double schemePersistenceLength(const Units& units) const;
  double schemeContourLength() const;
  // Extension at every rest, in file order: strain x built extent, or the grip's move along the pull.
  std::vector<ForceExtensionPoint> points(Extension from = Extension::Strain) const;
};

// Reads the scheme with the model library: its pull, law and built geometry. Returns 0, or 2 (unreadable or
// refused) or 3 (no pull to measure) with a message.
int loadScheme(const std::string& schemePath, PullRun& run, std::string& error);

// Reads the scheme with the model library and the diagram beside it. Returns 0, or an exit code with a message:
// 2 a file that cannot be read or a scheme the model refuses, 3 a diagram that cannot come from this scheme.
int loadPullRun(const std::string& schemePath, const std::string& diagramPath, PullRun& run, std::string& error);

// Reads the rest states of the same run: its header must be that of the scheme's system and its records those
// of the diagram. Returns 0, or 2 (unreadable) or 3 (another scheme or another run) with a message.
int loadRestStates(const std::string& statesPath, PullRun& run, std::string& error);

// Checks that a rest-state or solution file's header is that of the scheme's built system; 0 or 3 with a message.
int checkHeader(const SolutionReader::Header& header, const PullRun& run, const std::string& path, std::string& error);

// The grip's mean move along the pull from where it was built, for the node states of one record.
double gripDisplacement(const PullRun& run, const std::vector<SolutionNodeState>& nodes);

// The grip's move along the pull at every frame of a solution of the scheme, as (time, move) pairs. Returns 0,
// or 2 (unreadable) or 3 (another scheme) with a message; a run cut short keeps the frames read, with a warning.
int gripMotion(const std::string& solutionPath, const PullRun& run, std::vector<std::pair<double, double>>& motion,
               std::string& error, std::string& warning);

// Reads the rest states named `given`, or else the .sta beside the diagram when there is one (none is no error).
// Returns 0, or the code of loadRestStates with its message.
int loadRestStatesFor(PullRun& run, const std::string& given, std::string& error);

// The .sta written beside a .grm by the same run: the same base name.
std::string statesBeside(const std::string& diagramPath);

// Warnings for the standard error stream: a diagram whose name belongs to another scheme's runs.
std::vector<std::string> namingWarnings(const PullRun& run);
