// A real single-node Slurm cluster for one test: this host as its node, its own ports, and every state, spool,
// PID and log file in a temporary folder. No authentication daemon (auth/none, cred/none), no accounting.
// The daemons run in the foreground (-D) as children of the test and are stopped by their process ids.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "SweepTestSupport.h"

namespace sweeptest {

class SlurmCluster {
 public:
  static constexpr const char* kPartition = "sweeptest";

  SlurmCluster() {
    char host[256] = {0};
    gethostname(host, sizeof host - 1);
    node = std::string(host).substr(0, std::string(host).find('.'));
    // A port another process takes between our pick and the daemon's bind makes the daemon exit: try again.
    for (int attempt = 0; attempt < 3 && !up; ++attempt) {
      stop();
      up = start(attempt);
    }
  }
  ~SlurmCluster() { stop(); }

  bool up = false;
  std::string failure;
  fs::path confPath() const { return dir / "slurm.conf"; }
  std::string logs() const {
    return "--- slurmctld\n" + readFile(dir / "slurmctld.log") + "--- slurmd\n" + readFile(dir / "slurmd.log");
  }

 private:
  // Two free ports, held open together so they differ.
  static bool freePorts(int& a, int& b) {
    int fds[2] = {-1, -1}, ports[2] = {0, 0};
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
      fds[i] = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof addr;
      ok = fds[i] >= 0 && bind(fds[i], reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
           getsockname(fds[i], reinterpret_cast<sockaddr*>(&addr), &len) == 0;
      ports[i] = ntohs(addr.sin_port);
    }
    for (int fd : fds)
      if (fd >= 0) close(fd);
    a = ports[0];
    b = ports[1];
    return ok;
  }

  void writeConf(int ctldPort, int slurmdPort) {
    const std::string d = dir.path.string();
    fs::create_directories(dir / "state");
    fs::create_directories(dir / "spool");
    std::string conf;
    conf += "ClusterName=flexon" + std::to_string(getpid()) + "\n";
    conf += "SlurmctldHost=" + node + "(127.0.0.1)\n";
    conf += "SlurmUser=root\nSlurmdUser=root\n";
    conf += "SlurmctldPort=" + std::to_string(ctldPort) + "\nSlurmdPort=" + std::to_string(slurmdPort) + "\n";
    conf += "AuthType=auth/none\nCredType=cred/none\n";
    conf += "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n";
    conf += "StateSaveLocation=" + d + "/state\nSlurmdSpoolDir=" + d + "/spool\n";
    conf += "SlurmctldPidFile=" + d + "/slurmctld.pid\nSlurmdPidFile=" + d + "/slurmd.pid\n";
    conf += "SlurmctldLogFile=" + d + "/slurmctld.log\nSlurmdLogFile=" + d + "/slurmd.log\n";
    conf += "SchedulerType=sched/builtin\nSelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n";
    conf += "ReturnToService=2\nMpiDefault=none\nJobCompType=jobcomp/none\n";
    conf += "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n";
    conf += "NodeName=" + node + " NodeAddr=127.0.0.1 CPUs=2 RealMemory=1000 State=UNKNOWN\n";
    conf += std::string("PartitionName=") + kPartition + " Nodes=" + node + " Default=YES MaxTime=INFINITE State=UP\n";
    writeFile(confPath(), conf);
    setenv("SLURM_CONF", confPath().c_str(), 1);
  }

  static pid_t spawn(const std::vector<std::string>& argv, const fs::path& output) {
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
      execvp(args[0], args.data());
      _exit(127);
    }
    return pid;
  }

  bool alive(pid_t& pid) {
    if (pid <= 0) return false;
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return false;
    }
    return true;
  }

  bool start(int attempt) {
    int ctldPort, slurmdPort;
    if (!freePorts(ctldPort, slurmdPort)) {
      failure = "no free ports";
      return false;
    }
    writeConf(ctldPort, slurmdPort);
    const std::string conf = confPath().string(), n = std::to_string(attempt);
    ctld = spawn({"slurmctld", "-D", "-f", conf}, dir / ("slurmctld.out" + n));
    slurmd = spawn({"slurmd", "-D", "-f", conf, "-N", node}, dir / ("slurmd.out" + n));
    // Bounded: the node reports idle within seconds on a quiet machine; a minute allows for a loaded one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!alive(ctld) || !alive(slurmd)) {
        failure =
            "a Slurm daemon exited:\n" + readFile(dir / ("slurmctld.out" + n)) + readFile(dir / ("slurmd.out" + n));
        return false;
      }
      const Result r = run({"sinfo", "-h", "-N", "-o", "%T"}, dir.path, 10);
      if (r.code == 0 && r.out == "idle\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    failure = "the node did not become idle within a minute:\n" + logs();
    return false;
  }

  static void terminate(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
  }

  void stop() {
    terminate(slurmd);
    terminate(ctld);
  }

  TempDir dir;
  std::string node;
  pid_t ctld = -1, slurmd = -1;
};

}  // namespace sweeptest
