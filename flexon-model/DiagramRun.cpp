// The diagram run: raises the grip's pull in steps, waits for rest each time and records force against strain.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <glm/geometric.hpp>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "BoxFile.h"
#include "Checkpoint.h"
#include "Constraints/StrainForce.h"
#include "ForceDiagramStorage.h"
#include "Minimizer.h"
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

// Settings under which the run could never end by itself, or would fill its files without bound.
bool diagramSettingsUsable(const RunOptions& o) {
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too; infinity would pass it and needs the second test.
  if (!(o.forceStep > 0) || !std::isfinite(o.forceStep)) {
    std::cout << "invalid force step -df=" << o.forceStep << ": it must be a positive number" << std::endl;
    return false;
  }
  if (!(o.vepsilon >= 0)) {
    std::cout << "invalid tolerance -eps=" << o.vepsilon << ": it must be zero or a positive number" << std::endl;
    return false;
  }
  // The interval is tested only when it was given, because only then is it handed to the storage,
  // where the cast to size_t would turn a negative value into a huge one.
  if (o.compareIntervalSeen && o.compareInterval < 1) {
    std::cout << "invalid --compare_step_interval=" << o.compareInterval << ": it must be at least 1" << std::endl;
    return false;
  }
  if (!(o.delta > 0) || !std::isfinite(o.delta)) {
    std::cout << "invalid step -d=" << o.delta << ": the integration step must be a positive number" << std::endl;
    return false;
  }
  // Zero means that no factor was asked for. A factor of exactly 1 would repeat the same level for
  // ever and one below 1 would shrink it, so neither could reach the full pull.
  if (o.forceFactor != 0.0 && !(o.forceFactor > 1.0 && std::isfinite(o.forceFactor))) {
    std::cout << "invalid --force-factor=" << o.forceFactor << ": the levels must grow, so it must be above 1"
              << std::endl;
    return false;
  }
  if (o.rest != "strain" && o.rest != "equilibrium" && o.rest != "minimize") {
    std::cout << "invalid --rest=" << o.rest << ": it must be strain, equilibrium or minimize" << std::endl;
    return false;
  }
  // Both tolerances are tested whatever the rest mode, since they are passed to the storage in all
  // three modes.
  if (!(o.restForce > 0) || !(o.restSpeed > 0) || !std::isfinite(o.restForce) || !std::isfinite(o.restSpeed)) {
    std::cout << "invalid rest tolerance --rest-force=" << o.restForce << " --rest-speed=" << o.restSpeed
              << ": both must be positive numbers" << std::endl;
    return false;
  }
  return levelStepBoundUsable(o.maxLevelSteps);
}

// The pull needs a direction and something to act on.
bool gripUsable(const INodeSystem& system) {
  const auto grip = system.getGrip();
  const glm::dvec3 force = grip->getForce();
  const double magnitude = glm::length(force);
  // This has to come before the extent test below, which normalizes the force: a zero vector has
  // no direction and would give NaN components.
  if (!(magnitude > 0) || !std::isfinite(magnitude)) {
    std::cout << "scheme error: the diagram needs a finite, non-zero grip force (\"force\" element), got " << force.x
              << " " << force.y << " " << force.z << std::endl;
    return false;
  }
  if (grip->getNumberOfNodes() == 0) {
    std::cout << "scheme error: the grip (\"force\" element) holds no node" << std::endl;
    return false;
  }
  // The negated comparison refuses a NaN extent as well as a zero one.
  if (!(extentAlong(system, glm::normalize(force)) > 0)) {
    std::cout << "scheme error: the structure has no extent along the pull, so its strain is undefined" << std::endl;
    return false;
  }
  return true;
}

// The levels' rests by minimisation: each level starts from the rest before it and is recorded once the forces
// pass the equilibrium test, found again from a fresh evaluation.
SolveOutcome minimizeLevels(NodeSystemImpl& system, const RunOptions& options, const IntegrationSettings& integration,
                            ForceDiagramStorage& storage, const glm::dvec3& pull, ProgressLine& progress,
                            size_t& iterations, double& worst, bool& noRest) {
  // A thread count of zero leaves the choice to defaultThreads. The pool is declared first so that
  // it is destroyed last, after the minimizer and the guard below that refer to it.
  WorkerPool pool(integration.threads > 0 ? integration.threads : defaultThreads(system.getNumberOfNodes(), false));
  Minimizer minimizer(system, &pool, options.fixedDirection, pull);
  // A guard whose destructor takes the pool away from the storage on every way out of this
  // function. The storage belongs to the caller and outlives the pool, so without it the storage
  // would keep a dangling pointer.
  struct Workers {
    ForceDiagramStorage& storage;
    ~Workers() { storage.useWorkers(nullptr); }
  } workers{storage};
  storage.useWorkers(&pool);
  SolveOutcome outcome;
  // This reason stands for two endings, the storage wanting no further level and a level that
  // found no rest; the caller tells them apart by noRest.
  outcome.reason = SolveOutcome::StorageStopped;
  // Iterations of the levels already finished. If the first level took 120 and the second is at
  // its 30th, the progress line is given step 150.
  size_t total = 0;
  while (true) {
    const Minimizer::Outcome relaxed =
        minimizer.relax(storage.restBound(), options.maxLevelSteps, [&](size_t iteration, double force) {
          // These two are the caller's variables, which its progress note prints, so they are set
          // before afterStep may ask for that note.
          iterations = iteration;
          worst = force;
          progress.afterStep(0.0, total + iteration);
        });
    total += relaxed.iterations;
    if (relaxed.reason == Minimizer::Outcome::Signalled) {
      outcome.reason = SolveOutcome::Signalled;
      outcome.signal = relaxed.signal;
      return outcome;
    }
    // When the minimizer did not converge, the short circuit skips staticRestHolds and this stays
    // zero, so the maximum below is the minimizer's own worst force. When only the second test
    // fails, the larger of the two forces is reported.
    double certified = 0.0;
    if (relaxed.reason != Minimizer::Outcome::Converged || !storage.staticRestHolds(certified)) {
      worst = std::max(relaxed.worstForce, certified);
      noRest = true;
      return outcome;
    }
    // The only ordinary end of the loop. False can also follow a failed write, which is why the
    // caller asks writesSucceeded before it reports anything as finished.
    if (!storage.recordStaticRest()) return outcome;
  }
}

}  // namespace

// Works in stages that each return their own exit code on failure: options, scheme and grip, size
// of the output, output names, restart, storage, the solve, then the reports. Refusals that need
// no output come before claimRunOutputBase, so that they leave no files behind. The solve itself
// is either time integration through solveChecked or minimizeLevels; both drive the same storage,
// and the checks after it read the result from there.
int diagram_main(int argc, char** argv) {
  // Taken before the scheme is read, so that the wall-clock limit given to RunCheckpoints counts
  // the set-up time too.
  const auto started = RunCheckpoints::Clock::now();
  const time_t t0 = time(nullptr);
  std::cout << "inside diagram_main " << asctime(localtime(&t0)) << "\n";
  if (argc <= 2) {
    std::cout << "not enough parameters"
              << "\n";
    printUsage();
    return UE_NOT_ENOUGH_ARGUMENTS;
  }
  std::cout << "diagram_main started"
            << "\n";

  RunOptions options;
  // The count is one short because the last argument is the scheme file and not an option: with
  // argc 6, argv[5] is left out here and opened below.
  const ParseResult parsed = parseRunOptions(RunMode::Diagram, argc - 1, argv, options);
  if (parsed.outcome == ParseOutcome::Unknown) {
    suggestOption(RunMode::Diagram, parsed.argument);
    // An unknown key=value gets the usage line alone.
    if (!parsed.unknownIsKey) std::cout << "UNKNOWN ARG " << parsed.argument << "\n";
    printUsage();
    return UE_UNKNOWN_ARGUMENT;
  }
  if (parsed.outcome == ParseOutcome::BadValue) {
    std::cout << parsed.message << std::endl;
    return UE_INVALID_ARGUMENT;
  }
  if (!options.forceStepSeen || !options.vepsilonSeen) {
    printUsage();
    std::cout << "not enough parameters: df and eps requred"
              << "\n";
    return UE_NOT_ENOUGH_ARGUMENTS;
  }
  if (!diagramSettingsUsable(options)) return UE_INVALID_ARGUMENT;
  IntegrationSettings integration;
  if (!readIntegrationSettings(options.threads, options.stepper, integration)) return UE_INVALID_ARGUMENT;
  double wallSeconds = 0.0;
  if (!readCheckpointSettings(options, wallSeconds)) return UE_INVALID_ARGUMENT;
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
  if (!gripUsable(*system)) return UE_INCOMPLETE_SYSTEM;

  // Every level is a rest record of every node: a force step that implies more levels than the disk holds would
  // run until killed.
  const double levels =
      diagramLevels(glm::length(system->getGrip()->getForce()), options.forceStep, options.forceFactor);
  // The second argument is the size of one level's record, one line for each node. The test needs
  // the scheme's node count and force, so it cannot stand with the other option checks.
  const std::string tooMany = outputBoundFault(
      levels, kBytesPerNodeLine * static_cast<double>(system->getNumberOfNodes()), schemeFile, "rests");
  if (!tooMany.empty()) {
    std::cout << "invalid force step -df=" << options.forceStep << ": " << tooMany << std::endl;
    return UE_INVALID_ARGUMENT;
  }
  // Every file this run may write. The list must be complete before the names are claimed, as the
  // same list is used to remove them on a refusal and to report them at the end.
  std::vector<std::string> suffixes = {".sta", ".grm"};
  if (options.nodecoords) suffixes.insert(suffixes.end(), {"_start.layout", "_finish.layout"});
  // A network in a box has its cell beside its outputs, for the readers of its files, and its stress at every
  // rest.
  const auto* boxed = dynamic_cast<const NodeSystemImpl*>(system.get());
  // A borrowed pointer into the system, null for a system of another type or one without a box.
  const PeriodicBox* const box = boxed ? boxed->getBox() : nullptr;
  if (box) suffixes.insert(suffixes.end(), {".box", ".stress"});
  // The files a checkpoint records the lengths of: the finish layout is written whole at the end.
  std::vector<std::string> kept = {".sta", ".grm"};
  if (options.nodecoords) kept.push_back("_start.layout");
  CheckpointState identity;
  const bool restarting = !options.restart.empty();
  const bool checkpointing = options.checkpointEvery > 0 || wallSeconds > 0;
  // The identity needs the scheme file's checksum, so it is worked out only for a run that reads
  // or writes a checkpoint.
  if ((restarting || checkpointing) && !runIdentity(1, options, schemeFile, identity)) {
    std::cout << "cannot read the scheme file " << schemeFile << " for its checksum" << std::endl;
    return UE_INCOMPLETE_SYSTEM;
  }
  std::string error;
  // A restart goes on in the files of the run it continues, whose base name comes from the
  // checkpoint's; a fresh run claims a new one. An empty name means that the claim failed and
  // error says why.
  const std::string outputFileName =
      restarting ? checkpointBase(options.restart) : claimRunOutputBase(schemeFile, options.output, suffixes, error);
  if (outputFileName.empty()) {
    std::cout << error << std::endl;
    return UE_OUTPUT_FAILED;
  }
  // The name without its folders: "runs/net" gives "net". Without a slash rfind returns npos,
  // which wraps to 0 when 1 is added, so the whole name is kept.
  identity.baseName = outputFileName.substr(outputFileName.rfind('/') + 1);
  if (box && !restarting && !writeBoxFile(outputFileName, *box)) {
    std::cout << "cannot write the box file " << outputFileName << ".box" << std::endl;
    return UE_OUTPUT_FAILED;
  }
  const bool minimize = options.rest == "minimize";
  auto* const minimizable = dynamic_cast<NodeSystemImpl*>(system.get());
  if (minimize) {
    // A system that is no NodeSystemImpl is refused here, so past this block minimizable is not
    // null whenever minimize is set. The solve below relies on that when it dereferences the
    // pointer.
    const std::string refusal = minimizable ? Minimizer::refusal(*minimizable, options.volumeReduce)
                                            : std::string("this node system has no energy to minimise");
    if (!refusal.empty()) {
      std::cout << refusal << std::endl;
      for (const std::string& suffix : suffixes) unlink((outputFileName + suffix).c_str());
      // The volume option is the caller's choice and counts as a bad argument; any other refusal
      // lies with the system.
      return options.volumeReduce ? UE_INVALID_ARGUMENT : UE_INCOMPLETE_SYSTEM;
    }
  }
  if (options.volumeReduce) system->SetVolumeReduce();
  if (options.fixedDirection) system->FixPullingDirection();
  const glm::dvec3 pull = glm::normalize(system->getGrip()->getForce());

  ResumePoint resume;
  CheckpointState restored;
  if (restarting) {
    std::string reason;
    // Comes before the storage is built on the same files, and fills restored, from which both the
    // solver's resume point and the storage's rest test are taken.
    if (!prepareRestart(options.restart, identity, system->getDimension(), kept, *system, restored, reason)) {
      std::cout << "cannot restart from " << options.restart << ": " << reason << std::endl;
      return UE_BAD_CHECKPOINT;
    }
    // The coordinates are moved out, so restored.y must not be read after this; its diagram counts
    // and values are still needed further down.
    resume = {std::move(restored.y), restored.time, restored.steps};
    std::cerr << "restarting from " << options.restart << " after step " << resume.steps << " (t=" << resume.time
              << ")\n";
  }
  ForceDiagramStorage storage(system, outputFileName, restarting);
  if (!storage.writesSucceeded()) {
    std::cout << "cannot create the states file " << outputFileName << ".sta" << std::endl;
    return UE_OUTPUT_FAILED;
  }
  storage.parametrize(options.vepsilon, options.forceStep, options.logState);
  if (options.compareIntervalSeen) storage.setUpdateEachStep(static_cast<size_t>(options.compareInterval));
  if (options.forceFactor > 0) storage.setGeometricLevels(options.forceFactor);
  // Only "equilibrium" sets the flag; "strain" and "minimize" both pass false.
  storage.setRestTolerances(options.restForce, options.restSpeed, options.rest == "equilibrium");
  storage.setLevelStepBound(options.maxLevelSteps);
  // The shapes were checked with the checkpoint.
  if (restarting) storage.restoreRestTest(restored.diagramCounts, restored.diagramValues);

  // A restart keeps the start layout of the first run, which is among the files the checkpoint
  // covers.
  if (!restarting && options.nodecoords && !dumpLayout(system, outputFileName, "start", options.dumpExtra))
    return UE_OUTPUT_FAILED;
  std::unique_ptr<RunCheckpoints> checkpoints;
  // Stays null without checkpointing; the solver then gets a null pointer and the stop report an
  // empty string.
  if (checkpointing)
    checkpoints = std::make_unique<RunCheckpoints>(outputFileName, identity, kept, storage, *system, &storage,
                                                   options.checkpointEvery, wallSeconds, started);
  // The end time is infinite because the storage ends the run, not the clock. The force is capped
  // in the note, so that a current force of 12 with a largest of 10 shows as 10 of 10.
  ProgressLine progress(options.progress, 0.0, std::numeric_limits<double>::infinity(), [&storage]() {
    std::ostringstream note;
    note << "force " << std::min(storage.currentForce(), storage.largestForce()) << " of " << storage.largestForce()
         << ", " << storage.recordedLevels() << " levels recorded, " << storage.restChecks() << " checks";
    return note.str();
  });
  size_t iterations = 0;
  double worstForce = 0.0;
  bool noRest = false;
  if (minimize) {
    progress.countIterations([&]() {
      std::ostringstream note;
      note << "level " << storage.recordedLevels() << ", force "
           << std::min(storage.currentForce(), storage.largestForce()) << " of " << storage.largestForce()
           << ", iteration " << iterations << ", largest force " << worstForce << " of " << storage.restBound();
      return note.str();
    });
  }
  // Integration has no real time limit and runs until the storage or a fault stops it. If
  // beginStaticLevels fails, a plain StorageStopped outcome is made up, and the checks below find
  // the cause in the storage.
  const SolveOutcome outcome =
      !minimize ? solveChecked(system, 0.0, std::numeric_limits<double>::max(), options.delta, storage, &progress,
                               integration, checkpoints.get(), restarting ? &resume : nullptr)
      : storage.beginStaticLevels()
          ? minimizeLevels(*minimizable, options, integration, storage, pull, progress, iterations, worstForce, noRest)
          : SolveOutcome{SolveOutcome::StorageStopped, 0.0, 0, 0};
  progress.finish();
  const std::string files = outputFileName + ".grm and " + outputFileName + ".sta";
  if (storage.strainUndefined()) {
    std::cout << "the structure has no extent along the pull, so its strain is undefined" << std::endl;
    return UE_INCOMPLETE_SYSTEM;
  }
  if (!storage.writesSucceeded()) {
    std::cout << "writing the diagram files " << outputFileName << ".grm/.sta failed; the diagram is incomplete"
              << std::endl;
    return UE_OUTPUT_FAILED;
  }
  // After either fault the coordinates are no usable final state, so the claimed finish layout is
  // removed instead of written.
  const bool diverged = outcome.reason == SolveOutcome::Diverged || outcome.reason == SolveOutcome::PastContour;
  if (options.nodecoords && diverged) unlink((outputFileName + "_finish.layout").c_str());
  if (options.nodecoords && !diverged && !dumpLayout(system, outputFileName, "finish", options.dumpExtra))
    return UE_OUTPUT_FAILED;
  reportWritten(outputFileName, suffixes);
  // A zero code means that the run was not cut short and falls through to the tests for a level
  // without rest.
  if (const int code = reportStoppedRun(outcome, files, checkpoints ? checkpoints->resumable() : std::string()))
    return code;
  // Set by minimizeLevels alone; the step bound of an integrated run is reported through
  // levelTimedOut below.
  if (noRest) {
    std::cout << "the level at force " << storage.currentForce() << " did not come to rest: the largest net force "
              << worstForce << " is above " << storage.restBound() << " after " << iterations
              << " iterations of the minimiser (--max-level-steps=" << options.maxLevelSteps << "); " << files
              << " keep the " << storage.recordedLevels() << " levels recorded before it" << std::endl;
    return UE_NO_REST;
  }
  if (storage.levelTimedOut()) {
    std::cout << "the level at force " << storage.currentForce() << " did not come to rest within "
              << options.maxLevelSteps << " steps (--max-level-steps); " << files << " keep the "
              << storage.recordedLevels() << " levels recorded before it" << std::endl;
    return UE_NO_REST;
  }

  // A finished run leaves nothing to go on from.
  if (checkpointing || restarting) discardCheckpoint(outputFileName + ".chk");
  const time_t t1 = time(nullptr);
  // Whole seconds, split by remainders: 3725 gives 1 hour, 125 left over, hence 2 minutes and 5
  // seconds.
  const long total = static_cast<long>(difftime(t1, t0));
  const long hours = total / 3600;
  const long min = (total % 3600) / 60;
  const long sec = (total % 3600) % 60;
  std::cout << "Total time hh: " << hours << " mm:" << min << " ss:" << sec << "\n";
  return 0;
}
