// What both drivers do with an integration that stopped early: the message, and the exit code.
#pragma once

#include <string>

#include "RunOptions.h"
#include "Solver.h"

// For a run that diverged or was stopped by a signal: prints why and where on standard output and returns the
// exit code; 0 for any other outcome. `files` names what the run wrote.
// `checkpoint`, when not empty, is the checkpoint the run can go on from.
int reportStoppedRun(const SolveOutcome& outcome, const std::string& files, const std::string& checkpoint = "");

// For options that did not parse: the unknown argument and the usage line, or the value refused, on standard
// output, and the exit code; 0 for options that parsed.
// An unknown option is also named on standard error, with the nearest option of `mode`.
int reportRefusedOptions(RunMode mode, const ParseResult& parsed);
// Names an unknown option on standard error, with the nearest option of `mode`.
void suggestOption(RunMode mode, const std::string& argument);
// Whether --max-level-steps is a whole number, 0 or more; prints why not.
bool levelStepBoundUsable(double maxLevelSteps);
