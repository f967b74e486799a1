// Runs gnuplot as a child process on a script and collects the picture it writes.
//
// The script goes to gnuplot's standard input through a pipe, and the picture comes back on its standard output:
// no file name is ever written into a gnuplot command. Texts that do go into the script (titles, labels) are
// quoted with gnuplotQuote.
#pragma once

#include <string>

// Runs `gnuplot` (found on PATH) on the script; true with the bytes it wrote to standard output, false with a
// message when it cannot be started, fails or writes nothing. Its own messages go to our standard error.
bool runGnuplot(const std::string& script, std::string& picture, std::string& error);

// A gnuplot string holding the text as it is, every character but letters, digits and spaces escaped; line
// breaks and other control characters (which would end the command) shown as spaces.
std::string gnuplotQuote(const std::string& text);

// Writes the bytes to `path` through a temporary file beside it, so that a failure leaves no partial picture.
bool writeFileWhole(const std::string& path, const std::string& bytes, std::string& error);
