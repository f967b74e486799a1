// The animation run: options, scheme, one solution file with every integration step.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>

#include "BoxFile.h"
#include "Checkpoint.h"
#include "GsdFileStorage.h"
#include "NodeSystemImpl.h"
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
  if (const int refused = reportRefusedOptions(RunMode::Animation, parsed)) return refused;
  if (!timesAreUsable(options.startTime, options.endTime, options.delta)) return UE_INVALID_ARGUMENT;
  IntegrationSettings integration;
  if (!readIntegrationSettings(options.threads, options.stepper, integration)) return UE_INVALID_ARGUMENT;
  double wallSeconds = 0.0;
  if (!readCheckpointSettings(options, wallSeconds)) return UE_INVALID_ARGUMENT;
  if (options.outputFormat != "sol" && options.outputFormat != "gsd") {
    std::cout << "invalid --output-format=" << options.outputFormat << ": it must be sol or gsd" << std::endl;
    return UE_INVALID_ARGUMENT;
  }
  const bool gsd = options.outputFormat == "gsd";
  const std::string outputFault = outputOptionFault(options.output, checkpointBase(options.restart));
  if (!outputFault.empty()) {
    std::cout << outputFault << std::endl;
    return UE_INVALID_ARGUMENT;
  }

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
  // A GSD frame holds six floats a node and a tension a link.
  const double frameBytes = gsd ? 24.0 * static_cast<double>(system->getNumberOfNodes()) +
                                      4.0 * static_cast<double>(system->getNumberOfLinks()) + 200.0
                                : kBytesPerNodeLine * static_cast<double>(system->getNumberOfNodes()) + 20.0;
  const std::string tooLong = outputBoundFault(steps, frameBytes, schemeFile, "frames");
  if (!tooLong.empty()) {
    std::cout << "invalid times -s=" << options.startTime << " -e=" << options.endTime << " -d=" << options.delta
              << ": " << tooLong << std::endl;
    return UE_INVALID_ARGUMENT;
  }
  const std::string solutionSuffix = gsd ? ".gsd" : ".sol";
  std::vector<std::string> suffixes = {solutionSuffix};
  if (options.nodecoords) suffixes.insert(suffixes.end(), {"_start.layout", "_finish.layout"});
  // A network in a box has its cell beside its outputs, for the readers of its files; diagram runs also record
  // its stress.
  const auto* boxed = dynamic_cast<const NodeSystemImpl*>(system.get());
  const PeriodicBox* const box = boxed ? boxed->getBox() : nullptr;
  if (box) suffixes.push_back(".box");
  // The files a checkpoint records the lengths of: the finish layout is written whole at the end.
  std::vector<std::string> kept = {solutionSuffix};
  if (options.nodecoords) kept.push_back("_start.layout");
  CheckpointState identity;
  const bool restarting = !options.restart.empty();
  const bool checkpointing = options.checkpointEvery > 0 || wallSeconds > 0;
  if ((restarting || checkpointing) && !runIdentity(0, options, schemeFile, identity)) {
    std::cout << "cannot read the scheme file " << schemeFile << " for its checksum" << std::endl;
    return UE_INCOMPLETE_SYSTEM;
  }
  std::string error;
  const std::string outputFileName =
      restarting ? checkpointBase(options.restart) : claimRunOutputBase(schemeFile, options.output, suffixes, error);
  if (outputFileName.empty()) {
    std::cout << error << std::endl;
    return UE_OUTPUT_FAILED;
  }
  identity.baseName = outputFileName.substr(outputFileName.rfind('/') + 1);
  if (box && !restarting && !writeBoxFile(outputFileName, *box)) {
    std::cout << "cannot write the box file " << outputFileName << ".box" << std::endl;
    return UE_OUTPUT_FAILED;
  }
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
  const std::string solutionFile = outputFileName + solutionSuffix;
  std::unique_ptr<TextFileStorage> text;
  std::unique_ptr<GsdFileStorage> binary;
  if (gsd)
    binary = std::make_unique<GsdFileStorage>(system, solutionFile, options.delta, options.logState, restarting);
  else
    text = std::make_unique<TextFileStorage>(system, solutionFile, options.logState, restarting);
  ISolutionStorage& storage = gsd ? static_cast<ISolutionStorage&>(*binary) : *text;
  if (gsd ? !binary->good() : !text->good()) {
    std::cout << "cannot create the solution file " << solutionFile;
    if (gsd) std::cout << ": " << binary->error();
    std::cout << std::endl;
    return UE_OUTPUT_FAILED;
  }
  if (!restarting && options.nodecoords && !dumpLayout(system, outputFileName, "start", options.dumpExtra))
    return UE_OUTPUT_FAILED;
  if (!restarting && text) text->writeHeader(options.startTime, options.endTime, options.delta);
  // By default one core is left to the writer, which formats every step while the next is integrated; on two
  // cores that leaves the integration serial, so that threads never cost time.
  if (integration.threads == 0) integration.threads = defaultThreads(system->getNumberOfNodes(), true);
  if (text) text->setFormatThreads(formatThreads(integration.threads, availableCores()));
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
  if (gsd ? !binary->finish() : !text->finish()) {
    std::cout << "writing the solution file " << solutionFile << " failed";
    if (gsd) std::cout << " (" << binary->error() << ")";
    std::cout << "; the solution is incomplete" << std::endl;
    return UE_OUTPUT_FAILED;
  }
  reportWritten(outputFileName, suffixes);
  const int code = reportStoppedRun(outcome, solutionFile, checkpoints ? checkpoints->resumable() : std::string());
  // A finished run leaves nothing to go on from.
  if (code == 0 && (checkpointing || restarting)) discardCheckpoint(outputFileName + ".chk");
  return code;
}
