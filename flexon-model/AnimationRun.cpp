// The animation run: options, scheme, one solution file with every integration step.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>

#include "Checkpoint.h"
#include "OutputNames.h"
#include "ProgressLine.h"
#include "RunBounds.h"
#include "RunOptions.h"
#include "RunOutcome.h"
#include "SchemeReader.h"
#include "Solver.h"
#include "TextFileStorage.h"
#include "WorkerPool.h"

namespace {

// A run whose time never reaches the end would store steps without end.
bool timesAreUsable(double startTime, double endTime, double delta) {
  if (!(delta > 0) || !std::isfinite(delta)) {
    std::cout << "invalid step -d=" << delta << ": the integration step must be a positive number" << std::endl;
    return false;
  }
  if (!std::isfinite(startTime) || !std::isfinite(endTime)) {
    std::cout << "invalid times -s=" << startTime << " -e=" << endTime << ": start and end must be finite numbers"
              << std::endl;
    return false;
  }
  if (endTime > startTime && startTime + delta == startTime) {
    std::cout << "invalid step -d=" << delta << ": too small to advance the time from " << startTime << std::endl;
    return false;
  }
  return true;
}

}  // namespace

int solve_main(int argc, char** argv) {
  const auto started = RunCheckpoints::Clock::now();
  if (argc < 1) {
    printUsage();
    std::cout << "solve_main" << std::endl;
    return UE_NOT_ENOUGH_ARGUMENTS;
  }
  std::cout << "solve_main" << std::endl;

  RunOptions options;
  const ParseResult parsed = parseRunOptions(RunMode::Animation, argc - 1, argv, options);
  if (parsed.outcome == ParseOutcome::Unknown) {
    std::cout << "UNKNOWN ARG " << parsed.argument << std::endl;
    printUsage();
    return UE_UNKNOWN_ARGUMENT;
  }
  if (parsed.outcome == ParseOutcome::BadValue) {
    std::cout << parsed.message << std::endl;
    return UE_INVALID_ARGUMENT;
  }
  if (!timesAreUsable(options.startTime, options.endTime, options.delta)) return UE_INVALID_ARGUMENT;
  IntegrationSettings integration;
  if (!readIntegrationSettings(options.threads, options.stepper, integration)) return UE_INVALID_ARGUMENT;
  double wallSeconds = 0.0;
  if (!readCheckpointSettings(options, wallSeconds)) return UE_INVALID_ARGUMENT;

  const char* schemeFile = argv[argc - 1];
  SchemeReadOptions readOptions;
  readOptions.strict = options.strict;
  readOptions.maxMemoryMb = options.maxMemoryMb;
  std::shared_ptr<INodeSystem> system = createNodeSystem(schemeFile, readOptions);
  if (!system) return UE_INCOMPLETE_SYSTEM;

  // Every step is a frame: a span and step that imply more than the disk holds, or a time that could stop
  // advancing on the way, would run until killed.
  const double steps =
      options.endTime > options.startTime ? std::ceil((options.endTime - options.startTime) / options.delta) : 0.0;
  const std::string tooLong = outputBoundFault(
      steps, kBytesPerNodeLine * static_cast<double>(system->getNumberOfNodes()) + 20.0, schemeFile, "frames");
  if (!tooLong.empty()) {
    std::cout << "invalid times -s=" << options.startTime << " -e=" << options.endTime << " -d=" << options.delta
              << ": " << tooLong << std::endl;
    return UE_INVALID_ARGUMENT;
  }
  std::vector<std::string> suffixes = {".sol"};
  if (options.nodecoords) suffixes.insert(suffixes.end(), {"_start.layout", "_finish.layout"});
  // The files a checkpoint records the lengths of: the finish layout is written whole at the end.
  std::vector<std::string> kept = {".sol"};
  if (options.nodecoords) kept.push_back("_start.layout");
  CheckpointState identity;
  const bool restarting = !options.restart.empty();
  const bool checkpointing = options.checkpointEvery > 0 || wallSeconds > 0;
  if ((restarting || checkpointing) && !runIdentity(0, options, schemeFile, identity)) {
    std::cout << "cannot read the scheme file " << schemeFile << " for its checksum" << std::endl;
    return UE_INCOMPLETE_SYSTEM;
  }
  std::string error;
  const std::string outputFileName = restarting ? checkpointBase(options.restart)
                                                : claimOutputBase(generateOutputFileName(schemeFile), suffixes, error);
  if (outputFileName.empty()) {
    std::cout << error << std::endl;
    return UE_OUTPUT_FAILED;
  }
  identity.baseName = outputFileName.substr(outputFileName.rfind('/') + 1);
  ResumePoint resume;
  if (restarting) {
    CheckpointState state;
    std::string reason;
    if (!prepareRestart(options.restart, identity, system->getDimension(), kept, *system, state, reason)) {
      std::cout << "cannot restart from " << options.restart << ": " << reason << std::endl;
      return UE_BAD_CHECKPOINT;
    }
    resume = {std::move(state.y), state.time, state.steps};
    std::cerr << "restarting from " << options.restart << " after step " << resume.steps << " (t=" << resume.time
              << ")\n";
  }
  const std::string solutionFile = outputFileName + ".sol";
  TextFileStorage storage(system, solutionFile, options.logState, restarting);
  if (!storage.good()) {
    std::cout << "cannot create the solution file " << solutionFile << std::endl;
    return UE_OUTPUT_FAILED;
  }
  if (!restarting && options.nodecoords && !dumpLayout(system, outputFileName, "start", options.dumpExtra))
    return UE_OUTPUT_FAILED;
  if (!restarting) storage.writeHeader(options.startTime, options.endTime, options.delta);
  // By default one core is left to the writer, which formats every step while the next is integrated; on two
  // cores that leaves the integration serial, so that threads never cost time.
  if (integration.threads == 0) integration.threads = defaultThreads(system->getNumberOfNodes(), true);
  storage.setFormatThreads(formatThreads(integration.threads, availableCores()));
  ProgressLine progress(options.progress, options.startTime, options.endTime, nullptr);
  std::unique_ptr<RunCheckpoints> checkpoints;
  if (checkpointing)
    checkpoints = std::make_unique<RunCheckpoints>(outputFileName, identity, kept, storage, *system, nullptr,
                                                   options.checkpointEvery, wallSeconds, started);
  const SolveOutcome outcome = solveChecked(system, options.startTime, options.endTime, options.delta, storage,
                                            &progress, integration, checkpoints.get(), restarting ? &resume : nullptr);
  progress.finish();
  const bool diverged = outcome.reason == SolveOutcome::Diverged || outcome.reason == SolveOutcome::PastContour;
  // A diverged state has no layout; its claimed file goes.
  if (options.nodecoords && diverged) unlink((outputFileName + "_finish.layout").c_str());
  if (options.nodecoords && !diverged && !dumpLayout(system, outputFileName, "finish", options.dumpExtra))
    return UE_OUTPUT_FAILED;
  if (!storage.finish()) {
    std::cout << "writing the solution file " << solutionFile << " failed; the solution is incomplete" << std::endl;
    return UE_OUTPUT_FAILED;
  }
  const int code = reportStoppedRun(outcome, solutionFile, checkpoints ? checkpoints->resumable() : std::string());
  // A finished run leaves nothing to go on from.
  if (code == 0 && (checkpointing || restarting)) discardCheckpoint(outputFileName + ".chk");
  return code;
}
