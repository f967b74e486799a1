// The command-line options of both run modes, in one table that parses them and lists them for --help.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

enum class RunMode { Animation, Diagram, Shear };

// Every setting a run takes from its command line, with the defaults of both modes.
struct RunOptions {
  // animation
  double startTime = 0.0;
  double endTime = 15.0;
  // both; the diagram's default step is set by parseRunOptions
  double delta = 0.015;
  bool nodecoords = false;
  bool dumpExtra = false;
  bool logState = false;
  bool strict = false;
  // refuse a system whose estimated memory passes this many megabytes; 0: the machine's available memory
  double maxMemoryMb = 0.0;
  bool maxMemorySeen = false;
  // -1: a progress line when standard error is a terminal; 0 never; 1 always
  int progress = -1;
  // threads of the run; 0: defaultThreads, the cores others leave idle
  long threads = 0;
  // "flexon": our RK4 step split across the threads; "gsl": GSL's serial rk4 stepper
  std::string stepper = "flexon";
  // diagram
  double forceStep = 0.0;
  double vepsilon = 0.0;
  long compareInterval = 10;
  bool forceStepSeen = false;
  bool vepsilonSeen = false;
  bool compareIntervalSeen = false;
  bool volumeReduce = false;
  bool fixedDirection = false;
  // levels after the first grow by this factor; 0: linear levels i * df
  double forceFactor = 0.0;
  std::string rest = "strain";
  // equilibrium rest: net force on every free node below restForce * pull, speed below restSpeed * pull / drag
  double restForce = 1e-4;
  double restSpeed = 1e-4;
  // integration steps one force level may take to come to rest; 0: no bound
  double maxLevelSteps = 1e7;
  // both: steps between checkpoints, 0 for none; a wall-time limit "HH:MM:SS", empty for none; a checkpoint
  // to go on from, empty for a fresh run
  long checkpointEvery = 0;
  std::string walltime;
  std::string restart;
  // both: the outputs' base name, empty for the scheme's name and the time stamp
  std::string output;
  // shear: the strain step and the largest strain of simple shear (-dgamma, -gamma-max) or of an isotropic
  // extension of the periodic axes (-dstrain, -strain-max, negative for compression)
  double gammaStep = 0.0;
  double gammaMax = 0.0;
  double strainStep = 0.0;
  double strainMax = 0.0;
  bool gammaStepSeen = false;
  bool gammaMaxSeen = false;
  bool strainStepSeen = false;
  bool strainMaxSeen = false;
  // shear: the largest net force a rest leaves on a free node, relative to the network's force scale
  double shearRestForce = 1e-10;
  // shear: also each node's share of the virial at every step, in BASE.nodestress
  bool nodeStress = false;
  // animation: "sol" or "gsd"
  std::string outputFormat = "sol";
};

enum class ParseOutcome {
  Parsed,
  // not an option of this mode; `unknownIsKey` tells whether it was written key=value
  Unknown,
  // a known option with a value it cannot take; `message` says why
  BadValue,
};

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::Parsed;
  std::string argument;
  bool unknownIsKey = false;
  std::string message;
};

// Reads the options argv[0] ... argv[argc - 1] of `mode` into `options`, stopping at the first it refuses.
ParseResult parseRunOptions(RunMode mode, int argc, char** argv, RunOptions& options);

// What `argument`, refused as unknown in `mode`, was likely meant as: an option of the mode written in the other
// form (a switch with a value, or an option without its value), or the nearest option's name ("did you mean
// -eps?"); empty when none is near enough to be meant.
std::string runOptionHint(RunMode mode, const std::string& argument);

// The options of every mode with their defaults, one per line.
void printOptionHelp(std::ostream& out);
