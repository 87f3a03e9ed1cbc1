// Runs a program and reports what it cost by itself, apart from the programs it starts:
//
//   measure RESULT_FILE PROGRAM [ARGUMENTS...]
//
// writes one line "wall_s own_cpu_s children_cpu_s peak_kib exit_status children imports" to
// RESULT_FILE: `children` counts the processes the program itself started, `imports` those of
// them that ran the import utility (rarize), so that the rest are the extractors and the like.
//
// The kernel folds every waited-for descendant into a process's rusage (wait4 reports the child
// together with its children), and the peak memory it reports then is the largest of them all.
// So the program runs traced, stopped at its exit (PTRACE_O_TRACEEXIT), where it still
// holds its memory: its own CPU time is read from /proc/PID/schedstat (nanoseconds on the CPU,
// user and system) and its peak resident memory from VmHWM in /proc/PID/status. The children's
// CPU is what wait4 reports beyond the program's own. Signals sent to the program reach it as
// usual; each one costs a tracing stop.
//
// Every process started below the program is traced too (fork and vfork events; posix_spawn
// shows as a vfork), so each start is seen whatever starts it, and each child's program is named
// at its exec stop from /proc/PID/comm. Threads are not followed.
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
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

std::string CommandName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

pid_t ParentOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("PPid:", 0) == 0) return std::stoi(line.substr(5));
  }
  return -1;
}

constexpr const char* kImportUtility = "rarize";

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
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
             PTRACE_O_TRACEEXEC);
  ptrace(PTRACE_CONT, child, nullptr, nullptr);

  OwnCost own;
  rusage usage{};
  // A new process's first stop and its parent's fork event come in either order, so a child is
  // told by its parent as /proc shows it (the real one, not the tracer) at its exec stop.
  std::set<pid_t> traced;  // descendants seen stopped at least once
  std::set<pid_t> named;   // children already counted at an exec
  long children = 0;
  long imports = 0;
  while (true) {
    rusage any{};
    pid_t pid = wait4(-1, &status, __WALL, &any);
    if (pid < 0) {
      if (errno == EINTR) continue;
      std::perror("measure: wait4");
      return 1;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      traced.erase(pid);
      named.erase(pid);
      if (pid != child) continue;
      usage = any;
      break;
    }
    int signal = WSTOPSIG(status);
    int event = status >> 16;
    if (signal == SIGTRAP && event == PTRACE_EVENT_EXIT) {
      if (pid == child) own = ReadOwnCost(child);
      signal = 0;
    } else if (signal == SIGTRAP && (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK)) {
      if (pid == child) ++children;
      signal = 0;
    } else if (signal == SIGTRAP && event == PTRACE_EVENT_EXEC) {
      if (ParentOf(pid) == child && named.insert(pid).second && CommandName(pid) == kImportUtility)
        ++imports;
      signal = 0;
    } else if (signal == SIGTRAP) {
      signal = 0;  // a stop of our own making, not the program's signal
    } else if (pid != child && traced.insert(pid).second && signal == SIGSTOP) {
      signal = 0;  // a traced process starts stopped
    }
    if (pid != child) traced.insert(pid);
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double allCpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) {
    std::perror("measure: result file");
    return 1;
  }
  std::fprintf(result, "%.6f %.6f %.6f %ld %d %ld %ld\n", wall, own.cpuSeconds,
               own.cpuSeconds < 0 ? -1 : allCpu - own.cpuSeconds, own.peakKib, exitStatus, children,
               imports);
  std::fclose(result);
  return 0;
}
