// One progress line on standard error: share of the time span, steps per second, time left, and a note.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "Solver.h"

class ProgressLine : public StepObserver {
 public:
  // `mode`: -1 shows the line only when standard error is a terminal, 0 never, 1 always. An infinite end time
  // (diagram mode) shows no share or time left; `note` adds what the run knows of its own progress.
  ProgressLine(int mode, double startTime, double endTime, std::function<std::string()> note);
  ~ProgressLine() override;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void afterStep(double time, size_t steps) override;
  // Counts minimiser iterations instead of time steps: the line shows no time, and this note.
  void countIterations(std::function<std::string()> a_note) {
    iterations = true;
    note = std::move(a_note);
  }
  // Shows the line once more with where the run ended, and ends it, so that what follows starts on a line
  // of its own.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  void show(double time, size_t steps);

  bool enabled;
  bool terminal;
  bool shown = false;
  bool iterations = false;
  bool finished = false;
  double lastTime = 0.0;
  size_t lastSteps = 0;
  double start;
  double end;
  std::function<std::string()> note;
  Clock::time_point began;
  Clock::time_point last;
};
