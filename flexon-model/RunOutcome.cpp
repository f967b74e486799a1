// Messages of runs that ended before their time.
#include "RunOutcome.h"

#include <cmath>
#include <cstring>
#include <iostream>

// Turns the end of a run, or a command line that was refused, into text for the user and a process
// exit code. Both report functions return 0 when there is nothing to report, so a caller can go on
// after 0 and exit with any other value. The two kinds of divergence share one code, while a stop
// by signal carries the signal's number in its code.
int reportStoppedRun(const SolveOutcome& outcome, const std::string& files, const std::string& checkpoint) {
  if (outcome.reason == SolveOutcome::Diverged) {
    std::cout << "the run diverged: after the step from t=" << outcome.time << " node " << outcome.node
              << " has a position or velocity that is not a finite number; the output before it is kept in " << files
              << " (a smaller -d may help)" << std::endl;
    return UE_DIVERGED;
  }
  if (outcome.reason == SolveOutcome::PastContour) {
    std::cout << "the run diverged: the step from t=" << outcome.time << " stretches the worm-like chain on link "
              << outcome.link.first << " " << outcome.link.second
              << " to or past its contour length, where its force is infinite; the output before it is kept in "
              << files << " (a smaller -d may help)" << std::endl;
    return UE_DIVERGED;
  }
  if (outcome.reason == SolveOutcome::Signalled) {
    std::cout << "stopped by signal " << outcome.signal << " (" << strsignal(outcome.signal)
              << ") at t=" << outcome.time << "; " << files << " is partial" << std::endl;
    if (!checkpoint.empty()) std::cerr << "go on with --restart=" << checkpoint << "\n";
    // The number is added to the base, so the exit code tells which signal it was: SIGINT is 2 and
    // gives UE_SIGNAL_BASE + 2.
    return UE_SIGNAL_BASE + outcome.signal;
  }
  if (outcome.reason == SolveOutcome::WallTime) {
    std::cout << "stopped before the wall-time limit at t=" << outcome.time << "; " << files << " is partial";
    if (checkpoint.empty())
      std::cout << "; no checkpoint could be written" << std::endl;
    else
      std::cout << "; go on with --restart=" << checkpoint << std::endl;
    return UE_WALLTIME;
  }
  return 0;
}

void suggestOption(RunMode mode, const std::string& argument) {
  const std::string hint = runOptionHint(mode, argument);
  // An empty hint drops the parentheses as well, so the line still reads well when no option is
  // near.
  std::cerr << "flexon-model: unknown option " << argument << (hint.empty() ? "" : " (" + hint + ")")
            << "; flexon-model --help lists the options\n";
}

int reportRefusedOptions(RunMode mode, const ParseResult& parsed) {
  if (parsed.outcome == ParseOutcome::Unknown) {
    suggestOption(mode, parsed.argument);
    std::cout << "UNKNOWN ARG " << parsed.argument << std::endl;
    printUsage();
    return UE_UNKNOWN_ARGUMENT;
  }
  if (parsed.outcome == ParseOutcome::BadValue) {
    std::cout << parsed.message << std::endl;
    return UE_INVALID_ARGUMENT;
  }
  return 0;
}

bool levelStepBoundUsable(double maxLevelSteps) {
  // NaN fails the first comparison and is refused; 2.5 is refused because its floor is 2.
  if (maxLevelSteps >= 0 && std::floor(maxLevelSteps) == maxLevelSteps) return true;
  std::cout << "invalid --max-level-steps=" << maxLevelSteps << ": it must be a whole number, 0 or more" << std::endl;
  return false;
}
