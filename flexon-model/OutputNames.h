// Output files created exclusively, so that runs never write into each other's files.
#pragma once

#include <string>
#include <vector>

// Creates, empty and exclusively, the file base + suffix for every suffix. When one of them exists already
// (a run started in the same second, or at the same time), it tries base_2, base_3, ... and says so on
// standard error. Returns the base it took, or an empty string (with the reason in `error`) when no file can
// be created.
std::string claimOutputBase(const std::string& base, const std::vector<std::string>& suffixes, std::string& error);
