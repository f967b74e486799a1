// Child processes by fork and exec, with a poll loop over their pipes and a bounded, group-wide kill.
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Runs child programs: prepares pipes, files and argument arrays, forks, and lets the child rewire
// its streams and exec. A close-on-exec pipe tells the parent whether exec succeeded, so a failed
// start is known before the start call returns. From then on every wait, poll or piecewise write
// goes through one pump step, which moves ready bytes, reaps the child without blocking and
// applies the time bound and stop flag. These steps share the child's pid, its ended mark, three
// parent-side descriptors and the time of SIGTERM, where -1 means absent. The remaining functions
// locate executables.
extern char** environ;

namespace flexon {

namespace fs = std::filesystem;

namespace {

// The monotonic clock isn't moved by changes to the wall clock, so bounds and grace periods
// measured as differences stay right.
double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Resetting to -1 makes a second close of the same variable harmless; cleanup paths rely on this.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Our environment with the additions, each replacing an entry of the same name.
std::vector<std::string> environmentWith(const std::vector<std::string>& additions) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // The lengths must match as well as the text: "PATH=/x" replaces the entry named PATH but
    // leaves PATHS alone. An addition without '=' replaces nothing, yet is still appended.
    const bool replaced = std::any_of(additions.begin(), additions.end(), [&](const std::string& a) {
      return a.compare(0, a.find('='), name) == 0 && a.find('=') == name.size();
    });
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), additions.begin(), additions.end());
  return env;
}

// What the child reports through the close-on-exec pipe when it cannot exec: the step and errno.
struct ChildFailure {
  int step;  // 0: chdir, 1: exec, 2: descriptors, 3: resource limits
  int error;
};

}  // namespace

// The kill must precede the blocking reap, which would otherwise last as long as the child chose
// to run.
Process::~Process() {
  if (running()) {
    signalGroup(SIGKILL);
    reap(true);
  }
  closeAll();
}

void Process::closeAll() {
  closeFd(inputFd);
  closeFd(outputFd);
  closeFd(errorFd);
}

bool Process::start(const std::vector<std::string>& argv, const ProcessOptions& options) {
  // The copy serves the later pump and wait calls, but `stop` is copied as a pointer, so the
  // caller's flag must outlive the run.
  settings = options;
  outcome = ProcessResult();
  const auto refuse = [&](const std::string& message, int error) {
    outcome.message = message;
    outcome.startErrno = error;
    return false;
  };
  if (child > 0) return refuse("a program is already started", EBUSY);
  if (argv.empty() || argv[0].empty()) return refuse("no program to run", ENOENT);

  // Everything the child needs is made before fork: after it only async-signal-safe calls are made.
  std::vector<std::string> args = argv;
  // These pointers refer to the strings in `args` and `env`, so neither vector may change before
  // the exec.
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> env = options.environmentOnly ? options.environment : environmentWith(options.environment);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // childIn/Out/Err: the descriptors the child gets as 0, 1, 2 (-1: leave ours).
  int childIn = -1, childOut = -1, childErr = -1;
  int nullFd = -1, outFile = -1, errFile = -1;
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, report[2] = {-1, -1};
  // Closes whatever is still held here. A descriptor handed on to a member must first be set to
  // -1, or it would be closed under its new owner.
  const auto cleanUp = [&] {
    for (int* fd : {&nullFd, &outFile, &errFile, &inPipe[0], &inPipe[1], &outPipe[0], &outPipe[1], &errPipe[0],
                    &errPipe[1], &report[0], &report[1]})
      closeFd(*fd);
  };
  const auto failed = [&](const std::string& what) {
    // errno is saved first because the closes in cleanUp may overwrite it.
    const int error = errno;
    cleanUp();
    outcome.setupFailed = true;
    return refuse(what + ": " + std::strerror(error), error);
  };
  using Output = ProcessOptions::Output;
  using Input = ProcessOptions::Input;
  // One descriptor opened for reading and writing serves all the streams that need /dev/null.
  if (options.input == Input::Null || options.output == Output::Discard || options.error == Output::Discard) {
    nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) return failed("cannot open /dev/null");
  }
  if (options.input == Input::Null) childIn = nullFd;
  if (options.input == Input::Text || options.input == Input::Pipe) {
    if (pipe2(inPipe, O_CLOEXEC) != 0) return failed("cannot make a pipe");
    childIn = inPipe[0];
  }
  const auto openFile = [&](const std::string& path, int& fd) {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd >= 0;
  };
  switch (options.output) {
    case Output::Inherit:
      break;
    case Output::Capture:
      if (pipe2(outPipe, O_CLOEXEC) != 0) return failed("cannot make a pipe");
      childOut = outPipe[1];
      break;
    case Output::Discard:
      childOut = nullFd;
      break;
    case Output::File:
      if (!openFile(options.outputFile, outFile)) return failed("cannot create " + options.outputFile);
      childOut = outFile;
      break;
    case Output::ToStderr:
      childOut = -2;  // dup of our 2, made in the child
      break;
    case Output::ToStdout:
      return refuse("standard output cannot go to itself", EINVAL);
  }
  switch (options.error) {
    case Output::Inherit:
      break;
    case Output::Capture:
      if (pipe2(errPipe, O_CLOEXEC) != 0) return failed("cannot make a pipe");
      childErr = errPipe[1];
      break;
    case Output::Discard:
      childErr = nullFd;
      break;
    case Output::File:
      // Sharing one descriptor means sharing one file offset, so the two streams follow each
      // other. A second open would have its own offset, and they would overwrite each other. Only
      // identical path strings are recognised.
      if (options.output == Output::File && options.errorFile == options.outputFile) {
        childErr = outFile;
      } else {
        if (!openFile(options.errorFile, errFile)) return failed("cannot create " + options.errorFile);
        childErr = errFile;
      }
      break;
    case Output::ToStderr:
      break;
    case Output::ToStdout:
      childErr = -3;  // dup of the child's own 1, made in the child
      break;
  }
  if (pipe2(report, O_CLOEXEC) != 0) return failed("cannot make a pipe");

  const bool group = options.ownProcessGroup;
  const char* dir = options.workingDir.empty() ? nullptr : options.workingDir.c_str();
  const pid_t pid = fork();
  if (pid < 0) return failed("cannot fork");
  if (pid == 0) {
    // Step 2 is the starting value, so a failing descriptor call needs to fill in only errno.
    ChildFailure failure{2, 0};
    if (group) setpgid(0, 0);
    // Ignored signals and the blocked mask survive exec; the child starts as a program normally does.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    // dup2 onto the same number keeps close-on-exec, so each one goes to a fresh number first.
    bool ok = true;
    // All sources are moved to 3 or above before any dup2, because a source may itself be 0, 1 or
    // 2. With output ToStderr and error Capture, our 2 is duplicated before the pipe takes its
    // place.
    int moved[3] = {-1, -1, -1};
    const int wanted[3] = {childIn, childOut == -2 ? 2 : childOut, childErr};
    for (int k = 0; k < 3 && ok; ++k)
      if (wanted[k] >= 0) ok = (moved[k] = fcntl(wanted[k], F_DUPFD_CLOEXEC, 3)) >= 0;
    for (int k = 0; k < 3 && ok; ++k)
      if (moved[k] >= 0) ok = dup2(moved[k], k) == k;
    // This comes after the loop, when 1 is already the child's final standard output, so both
    // streams reach the same target.
    if (ok && childErr == -3) ok = dup2(1, 2) == 2;
    if (!ok) failure.error = errno;
    if (ok && dir && chdir(dir) != 0) failure = {0, errno};
    // Limits are set after the descriptors are in place, so a low RLIMIT_NOFILE can't make those
    // duplications fail. The first error is kept and later steps are skipped.
    for (const ProcessOptions::Limit& limit : options.limits) {
      const rlimit both{limit.value, limit.value};
      if (ok && failure.error == 0 && setrlimit(limit.resource, &both) != 0) failure = {3, errno};
    }
    if (ok && failure.error == 0) {
      execvpe(argp[0], argp.data(), envp.data());
      failure = {1, errno};
    }
    ssize_t ignored = write(report[1], &failure, sizeof failure);
    (void)ignored;
    // _exit skips exit handlers and stdio flushing, which would otherwise repeat the parent's
    // buffered output from the forked copy.
    _exit(127);
  }
  // Both sides set the group, so it is in place whichever runs first.
  if (group) setpgid(pid, pid);
  child = pid;
  ended = false;
  // The parent's write end must go before the read below. A successful exec closes the child's
  // copy, and only when no writer is left does read return 0, meaning success.
  closeFd(report[1]);
  ChildFailure failure{};
  ssize_t got;
  do {
    got = read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  closeFd(report[0]);
  inputFd = inPipe[1];
  outputFd = outPipe[0];
  errorFd = errPipe[0];
  // The three ends now belong to the members, so cleanUp closes just the child's ends. If the
  // parent kept a write end of an output pipe, end of file would never arrive.
  inPipe[1] = outPipe[0] = errPipe[0] = -1;
  cleanUp();
  if (got == static_cast<ssize_t>(sizeof failure)) {
    // The failed child is already exiting with 127; reaping it leaves no zombie, and clearing
    // `child` allows another start.
    reap(true);
    child = -1;
    closeAll();
    outcome.exitCode = -1;  // the child's own _exit, not the program's
    const std::string what = failure.step == 0   ? "cannot enter " + options.workingDir
                             : failure.step == 1 ? "cannot run " + argv[0]
                             : failure.step == 3 ? "cannot set the resource limits of " + argv[0]
                                                 : "cannot set up the standard streams of " + argv[0];
    outcome.setupFailed = failure.step != 1;
    return refuse(what + ": " + std::strerror(failure.error), failure.error);
  }
  outcome.started = true;
  // pump reads until EAGAIN, so a blocking descriptor would hang it. The child's ends are separate
  // open file descriptions and stay blocking.
  for (int fd : {inputFd, outputFd, errorFd})
    if (fd >= 0) setNonBlocking(fd);
  startedAt = now();
  termAt = -1;
  killed = false;
  textSent = 0;
  // With nothing to send, closing at once gives the child its end of file.
  if (options.input == Input::Text && options.inputText.empty()) closeFd(inputFd);
  return true;
}

void Process::signalGroup(int sig) const {
  // Without this guard a `child` of -1 would turn the group kill into a signal to process 1.
  if (child <= 0) return;
  // With a group of its own, members may outlive the child; the group id stays taken while any of them lives.
  if (settings.ownProcessGroup)
    kill(-child, sig);
  else if (!ended)
    kill(child, sig);
}

void Process::signal(int sig) const {
  // Once reaped, the pid may be reused by an unrelated process, so nothing is sent after the end.
  if (child > 0 && !ended) kill(child, sig);
}

bool Process::poll() {
  if (child <= 0) return false;
  if (!ended) pump(0, nullptr, nullptr);
  return !ended;
}

void Process::reap(bool block) {
  if (child <= 0 || ended) return;
  int status = 0;
  pid_t done;
  do {
    done = waitpid(child, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return;
  // A failed waitpid also counts as the end, otherwise the loop in wait would never finish;
  // exitCode then stays -1.
  ended = true;
  if (done < 0) {
    outcome.message = std::string("cannot wait for the child: ") + std::strerror(errno);
    return;
  }
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
}

// The bound and the stop flag: SIGTERM to the group, then SIGKILL once the grace period is over.
void Process::escalate() {
  // `termAt` is both the phase marker and the start of the grace period. With a timeout of 10 and
  // a grace of 5, SIGTERM goes out at about 10 seconds and SIGKILL about 5 later. If the bound and
  // the stop flag coincide, only `stopped` is set.
  if (killed || child <= 0) return;
  const double t = now();
  if (termAt < 0) {
    const bool late = settings.timeoutSeconds > 0 && t - startedAt >= settings.timeoutSeconds;
    const bool asked = settings.stop && *settings.stop;
    if (!late && !asked) return;
    outcome.timedOut = late && !asked;
    outcome.stopped = asked;
    termAt = t;
    signalGroup(SIGTERM);
    return;
  }
  if (t - termAt >= settings.graceSeconds) {
    signalGroup(SIGKILL);
    killed = true;
  }
}

void Process::pump(int sliceMs, const char* input, size_t* inputLeft) {
  pollfd fds[3];
  int n = 0;
  if (outputFd >= 0) fds[n++] = {outputFd, POLLIN, 0};
  if (errorFd >= 0) fds[n++] = {errorFd, POLLIN, 0};
  const bool writing = inputFd >= 0 && input && inputLeft && *inputLeft > 0;
  if (writing) fds[n++] = {inputFd, POLLOUT, 0};
  if (n > 0) {
    if (::poll(fds, n, sliceMs) < 0 && errno != EINTR) sliceMs = 0;
  } else if (sliceMs > 0) {
    // With no descriptor to poll, sleeping keeps the caller's loop from spinning. The nanosecond
    // field must stay below one second, so a slice must be under 1000 ms.
    const timespec pause{0, static_cast<long>(sliceMs) * 1000000L};
    nanosleep(&pause, nullptr);
  }
  char buffer[65536];
  // Empties one pipe until EAGAIN. End of file or a real error closes the descriptor, which takes
  // it out of later polls. With a callback set, nothing is kept in the result.
  const auto drain = [&](int& fd, std::string& kept, const std::function<void(std::string_view)>& sink) {
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) {
        if (sink)
          sink(std::string_view(buffer, static_cast<size_t>(got)));
        else
          kept.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got == 0 || errno != EAGAIN) closeFd(fd);
      return;
    }
  };
  if (outputFd >= 0) drain(outputFd, outcome.output, settings.onOutput);
  if (errorFd >= 0) drain(errorFd, outcome.error, settings.onError);
  if (writing) {
    // A reader that went away must not end us with SIGPIPE: it is blocked here and a pending one taken back.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    // A SIGPIPE raised by write is directed at the writing thread, so blocking it in this thread
    // is enough. It must be taken back before the old mask returns, or it would be delivered then.
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const ssize_t put = write(inputFd, input, *inputLeft);
    const int error = errno;
    if (put < 0 && error == EPIPE) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (put > 0) {
      *inputLeft -= static_cast<size_t>(put);
    } else if (put < 0 && error != EAGAIN && error != EINTR) {
      closeFd(inputFd);
      *inputLeft = 0;
    }
  }
  reap(false);
  escalate();
}

bool Process::writeInput(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (inputFd < 0 || ended || termAt >= 0) return false;
    const size_t before = size;
    // pump lowers `size` by the bytes the pipe accepted, and the pointer advances by the same
    // amount. The 50 ms slice lets the bound and stop flag be checked even while the pipe is full.
    pump(50, bytes, &size);
    bytes += before - size;
  }
  return true;
}

void Process::closeInput() { closeFd(inputFd); }

const ProcessResult& Process::wait() {
  if (child <= 0) return outcome;
  const std::string& text = settings.inputText;
  for (;;) {
    size_t left = 0;
    const char* pending = nullptr;
    if (settings.input == ProcessOptions::Input::Text && inputFd >= 0) {
      left = text.size() - textSent;
      pending = text.data() + textSent;
    }
    const size_t before = left;
    pump(ended ? 0 : 50, pending, &left);
    // For a text of 100000 bytes of which the pipe takes 65536, `textSent` becomes 65536 and the
    // next round offers 34464. After a write error pump sets `left` to 0, so the text counts as
    // finished.
    textSent += before - left;
    if (settings.input == ProcessOptions::Input::Text && textSent == text.size()) closeFd(inputFd);
    if (settings.input == ProcessOptions::Input::Pipe && ended) closeFd(inputFd);
    if (!ended) continue;
    // The child has ended: what it wrote is in the pipes now; a grandchild holding them open is not waited for.
    if (outputFd >= 0 || errorFd >= 0) pump(0, nullptr, nullptr);
    // Without a SIGTERM the child's own end is enough; after SIGKILL there is nothing further to
    // send.
    if (termAt < 0 || killed) break;
    // Stopping: the rest of its group gets the same sequence, unless it is already gone.
    if (!settings.ownProcessGroup || kill(-child, 0) != 0) break;
    const timespec pause{0, 20000000L};
    nanosleep(&pause, nullptr);
    escalate();
  }
  closeAll();
  return outcome;
}

const ProcessResult& Process::waitFor(double seconds) {
  // The bound is measured from the start: 3 seconds into the run, a `seconds` of 2 gives 5. The
  // small minimum keeps the value above 0, which would mean no bound.
  if (child > 0 && !ended) settings.timeoutSeconds = std::max(now() - startedAt + seconds, 1e-9);
  return wait();
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  Process p;
  if (!p.start(argv, options)) return p.result();
  return p.wait();
}

std::string selfPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

std::string findProgram(const std::string& name) {
  const fs::path self = selfPath();
  if (!self.empty()) {
    const fs::path here = self.parent_path();
    // With this program in /b/app and the name x, the candidates are /b/app/x and then /b/x/x.
    for (const fs::path& candidate : {here / name, here.parent_path() / name / name})
      if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate.string();
  }
  const char* path = std::getenv("PATH");
  if (!path) return std::string();
  const std::string dirs = path;
  size_t start = 0;
  // The `<=` lets a trailing colon count as an empty entry, which stands for the current folder:
  // "/bin:" tries /bin, then ".".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(end > start ? dirs.substr(start, end - start) : ".") / name;
    if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return fs::absolute(candidate).string();
    start = end + 1;
  }
  return std::string();
}

}  // namespace flexon
