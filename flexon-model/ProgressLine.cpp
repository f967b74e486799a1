// The progress line, refreshed at most four times a second.
#include "ProgressLine.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace {
// A steady-clock interval, so changes to the system time neither stall nor flood the line.
const auto kRefresh = std::chrono::milliseconds(250);

std::string duration(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  return text;
}
}  // namespace

ProgressLine::ProgressLine(int mode, double startTime, double endTime, std::function<std::string()> a_note)
    : terminal(isatty(STDERR_FILENO) != 0),
      start(startTime),
      end(endTime),
      note(std::move(a_note)),
      began(Clock::now()),
      last(began) {
  // Set in the body because enabled is declared before terminal: in the initialiser list it would
  // read terminal before it had a value.
  enabled = mode > 0 || (mode < 0 && terminal);
}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::afterStep(double time, size_t steps) {
  if (!enabled) return;
  // Stored ahead of the refresh test, so that finish() can show the final step even when its own
  // refresh was skipped.
  lastTime = time;
  lastSteps = steps;
  const Clock::time_point now = Clock::now();
  // last starts equal to began, so nothing appears during the first 250 ms.
  if (now - last < kRefresh) return;
  last = now;
  show(time, steps);
}

// Elapsed time is measured up to last, not to the present, so callers must set last first.
void ProgressLine::show(double time, size_t steps) {
  const double elapsed = std::chrono::duration<double>(last - began).count();
  const double rate = elapsed > 0 ? static_cast<double>(steps) / elapsed : 0.0;
  std::ostringstream line;
  line.precision(3);
  const double span = end - start;
  if (iterations) {
    line << static_cast<long>(rate + 0.5) << " iterations/s";
  } else if (std::isfinite(span) && span > 0) {
    const double share = std::min(1.0, (time - start) / span);
    line << std::fixed << 100.0 * share << std::defaultfloat << "% t=" << time;
    // Time left assumes the pace so far: 25% done after 10 s gives 10 * 0.75 / 0.25 = 30 s. A
    // share of 0 would divide by zero.
    if (share > 0 && share < 1) line << " eta " << duration(elapsed * (1.0 - share) / share);
  } else {
    line << "t=" << time;
  }
  if (!iterations) line << ", " << static_cast<long>(rate + 0.5) << " steps/s";
  if (note) line << ", " << note();
  // On a terminal the carriage return overwrites the old line and the escape code erases what a
  // longer one left behind; elsewhere each refresh is a line of its own.
  if (terminal)
    std::cerr << '\r' << line.str() << "\033[K" << std::flush;
  else
    std::cerr << line.str() << '\n' << std::flush;
  shown = true;
}

void ProgressLine::finish() {
  // The destructor calls this too, so the flag keeps an explicit call from being followed by a
  // second final line.
  if (!enabled || finished) return;
  finished = true;
  if (lastSteps > 0) {
    last = Clock::now();
    show(lastTime, lastSteps);
  }
  if (shown && terminal) std::cerr << '\n' << std::flush;
}
