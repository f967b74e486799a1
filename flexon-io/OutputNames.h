// The names of a run's output files: the scheme path with the run's UTC stamp, created exclusively so that
// runs never write into each other's files, and read back by the tools to find the scheme of an output.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// The scheme path followed by "_%Y.%m.%d_%H-%M-%S" of the current UTC time; empty when the clock fails.
std::string generateOutputFileName(std::string inputFileName);
// The same for a given time.
std::string stampedOutputName(const std::string& inputFileName, std::time_t when);

// The scheme an output file of the solver belongs to: the path without its stamp (and the "_N" a taken name
// gets) and its .grm, .sta or .sol extension; empty when the name carries no stamp.
std::string schemeOfOutput(const std::string& outputPath);

// Creates, empty and exclusively, the file base + suffix for every suffix. When one of them exists already
// (a run started in the same second, or at the same time), it tries base_2, base_3, ... and says so on
// standard error. Returns the base it took, or an empty string (with the reason in `error`) when no file can
// be created.
std::string claimOutputBase(const std::string& base, const std::vector<std::string>& suffixes, std::string& error);
// Creates, empty and exclusively, the file base + suffix for every suffix of a base the user named: a file that
// exists already is never overwritten nor worked around. False, with the reason in `error` and nothing left
// created, when one of them exists or cannot be created.
bool claimNamedOutputBase(const std::string& base, const std::vector<std::string>& suffixes, std::string& error);
// The claimed base of a new run's outputs: `requested` (--output=BASE) exactly, or when it is empty the scheme's
// stamped name, made free with a counter. Empty, with the reason in `error`, when it cannot be claimed.
std::string claimRunOutputBase(const std::string& schemePath, const std::string& requested,
                               const std::vector<std::string>& suffixes, std::string& error);
// Why --output=`requested` cannot be used, as the message line to print; `restartBase` is the base of the
// checkpoint a restarted run goes on from, or empty. Empty when it can.
std::string outputOptionFault(const std::string& requested, const std::string& restartBase);

// Says on standard error which of a run's files, base + suffix, are there: "wrote FILE", one line each.
void reportWritten(const std::string& base, const std::vector<std::string>& suffixes);
