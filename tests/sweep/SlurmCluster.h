// A real single-node Slurm cluster for one test: this host as its node, its own ports, and every state, spool,
// PID and log file in a temporary folder. No authentication daemon (auth/none, cred/none), no accounting.
// The daemons run in the foreground (-D) as children of the test, started and stopped through flexon-process.
// A requeued job may start again after 5 seconds (cred_expire; 120 by default) and the scheduler looks at the
// queue every second, so that a test of requeued points takes seconds, not minutes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Process.h"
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
    conf += "AuthType=auth/none\nAuthInfo=cred_expire=5\nCredType=cred/none\n";
    conf += "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n";
    conf += "StateSaveLocation=" + d + "/state\nSlurmdSpoolDir=" + d + "/spool\n";
    conf += "SlurmctldPidFile=" + d + "/slurmctld.pid\nSlurmdPidFile=" + d + "/slurmd.pid\n";
    conf += "SlurmctldLogFile=" + d + "/slurmctld.log\nSlurmdLogFile=" + d + "/slurmd.log\n";
    conf += "SchedulerType=sched/builtin\nSchedulerParameters=sched_interval=1\n";
    conf += "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n";
    conf += "ReturnToService=2\nMpiDefault=none\nJobCompType=jobcomp/none\n";
    conf += "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n";
    conf += "NodeName=" + node + " NodeAddr=127.0.0.1 CPUs=2 RealMemory=1000 State=UNKNOWN\n";
    conf += std::string("PartitionName=") + kPartition + " Nodes=" + node + " Default=YES MaxTime=INFINITE State=UP\n";
    writeFile(confPath(), conf);
    setenv("SLURM_CONF", confPath().c_str(), 1);
  }

  // A daemon in the foreground, its output and messages in one file; stopped by SIGTERM, and SIGKILL after ten
  // seconds.
  static std::unique_ptr<flexon::Process> spawn(const std::vector<std::string>& argv, const fs::path& output) {
    flexon::ProcessOptions options;
    options.input = flexon::ProcessOptions::Input::Inherit;
    options.output = options.error = flexon::ProcessOptions::Output::File;
    options.outputFile = options.errorFile = output.string();
    options.ownProcessGroup = false;
    options.graceSeconds = 0;
    auto daemon = std::make_unique<flexon::Process>();
    daemon->start(argv, options);
    return daemon;
  }

  static bool alive(const std::unique_ptr<flexon::Process>& daemon) { return daemon && daemon->poll(); }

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
        failure = "a Slurm daemon exited:\n" + ctld->result().message + slurmd->result().message +
                  readFile(dir / ("slurmctld.out" + n)) + readFile(dir / ("slurmd.out" + n));
        return false;
      }
      const Result r = run({"sinfo", "-h", "-N", "-o", "%T"}, dir.path, 10);
      if (r.code == 0 && r.out == "idle\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    failure = "the node did not become idle within a minute:\n" + logs();
    return false;
  }

  static void terminate(std::unique_ptr<flexon::Process>& daemon) {
    if (daemon && daemon->poll()) {
      daemon->signal(SIGTERM);
      daemon->waitFor(10);
    }
    daemon.reset();
  }

  void stop() {
    terminate(slurmd);
    terminate(ctld);
  }

  TempDir dir;
  std::string node;
  std::unique_ptr<flexon::Process> ctld, slurmd;
};

}  // namespace sweeptest
