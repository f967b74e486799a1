// What both drivers do with an integration that stopped early: the message, and the exit code.
#pragma once

#include <string>

#include "Solver.h"

// For a run that diverged or was stopped by a signal: prints why and where on standard output and returns the
// exit code; 0 for any other outcome. `files` names what the run wrote.
// `checkpoint`, when not empty, is the checkpoint the run can go on from.
int reportStoppedRun(const SolveOutcome& outcome, const std::string& files, const std::string& checkpoint = "");
