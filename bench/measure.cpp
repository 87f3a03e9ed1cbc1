// Runs a program and reports what it cost by itself, apart from the programs it starts:
//
//   measure RESULT_FILE PROGRAM [ARGUMENTS...]
//
// writes one line "wall_s own_cpu_s children_cpu_s peak_kib exit_status" to RESULT_FILE.
//
// The kernel folds every waited-for descendant into a process's rusage (wait4 reports the child
// together with its children), and the peak memory it reports then is the largest of them all.
// So the program runs traced, stopped only at its exit (PTRACE_O_TRACEEXIT), where it still
// holds its memory: its own CPU time is read from /proc/PID/schedstat (nanoseconds on the CPU,
// user and system) and its peak resident memory from VmHWM in /proc/PID/status. The children's
// CPU is what wait4 reports beyond the program's own. Signals sent to the program reach it as
// usual; each one costs a tracing stop.
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct OwnCost {
  double cpuSeconds = -1;
  long peakKib = -1;
};

// Read at the exit stop, while the process still has its memory.
OwnCost ReadOwnCost(pid_t pid) {
  OwnCost cost;
  std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream schedstat(proc + "/schedstat");
  double onCpuNs = 0;
  if (schedstat >> onCpuNs) cost.cpuSeconds = onCpuNs / 1e9;
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) std::istringstream(line.substr(6)) >> cost.peakKib;
  }
  return cost;
}

double Seconds(const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: measure RESULT_FILE PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) {
    std::perror("measure: fork");
    return 1;
  }
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execvp(argv[2], argv + 2);
    std::perror("measure: exec");
    _exit(127);
  }

  int status = 0;
  // The first stop is the SIGTRAP after the exec.
  if (waitpid(child, &status, 0) < 0 || !WIFSTOPPED(status)) {
    std::fprintf(stderr, "measure: %s did not start\n", argv[2]);
    return 1;
  }
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  ptrace(PTRACE_CONT, child, nullptr, nullptr);

  OwnCost own;
  rusage usage{};
  while (true) {
    if (wait4(child, &status, 0, &usage) < 0) {
      if (errno == EINTR) continue;
      std::perror("measure: wait4");
      return 1;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int signal = WSTOPSIG(status);
    if (signal == SIGTRAP && status >> 16 == PTRACE_EVENT_EXIT) {
      own = ReadOwnCost(child);
      signal = 0;
    } else if (signal == SIGTRAP) {
      signal = 0;  // a stop of our own making, not the program's signal
    }
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double allCpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) {
    std::perror("measure: result file");
    return 1;
  }
  std::fprintf(result, "%.6f %.6f %.6f %ld %d\n", wall, own.cpuSeconds,
               own.cpuSeconds < 0 ? -1 : allCpu - own.cpuSeconds, own.peakKib, exitStatus);
  std::fclose(result);
  return 0;
}
