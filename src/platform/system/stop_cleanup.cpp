#include "platform/system/stop_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace descpull {
namespace {

constexpr char kTransientTemplate[] = ".descpull-XXXXXX";
constexpr std::string_view kTransientPrefix = ".descpull-";
struct StopSignal {
  int number;
  std::string_view name;
};
constexpr StopSignal kStopSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

// What a stop must clean up. The lock is held from the stop on, so nothing new is made after it.
struct Transients {
  std::mutex lock;
  std::set<std::string> paths;  // absolute
  std::set<pid_t> tools;
};

Transients& Known() {
  static Transients* transients = new Transients;  // never destroyed: the stop thread outlives main
  return *transients;
}

std::string Absolute(const std::string& name) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(name, error);
  return error ? name : path.string();
}

// A stop that waits while a part of the run that must end whole is under way.
struct Deferral {
  std::mutex lock;
  std::condition_variable ended;
  bool deferred = false;
  bool stopPending = false;
};

Deferral& Deferred() {
  static Deferral* deferral = new Deferral;  // never destroyed: the stop thread outlives main
  return *deferral;
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const StopSignal& signal : kStopSignals) sigaddset(&set, signal.number);
  return set;
}

[[noreturn]] void AwaitStop(std::function<void(std::string_view)> onStop) {
  sigset_t set = StopSignalSet();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  {
    Deferral& deferral = Deferred();
    std::unique_lock<std::mutex> held(deferral.lock);
    deferral.stopPending = true;
    deferral.ended.wait(held, [&] { return !deferral.deferred; });
  }
  Transients& known = Known();
  known.lock.lock();  // kept: the run makes and starts nothing more
  for (pid_t tool : known.tools) {
    kill(-tool, SIGKILL);  // the tool leads its own process group
    kill(tool, SIGKILL);   // also before it had made it
  }
  for (const std::string& path : known.paths) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  for (const StopSignal& stop : kStopSignals)
    if (stop.number == signal) onStop(stop.name);
  ::signal(signal, SIG_DFL);
  sigset_t raised;
  sigemptyset(&raised);
  sigaddset(&raised, signal);
  pthread_sigmask(SIG_UNBLOCK, &raised, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the default action ends the process
}

}  // namespace

void CatchStopSignals(std::function<void(std::string_view signalName)> onStop) {
  sigset_t set = StopSignalSet();
  // Blocked in every thread, so that only the stop thread takes them; started programs get
  // an empty mask back.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(AwaitStop, std::move(onStop)).detach();
}

void DeferStopSignals(bool defer) {
  Deferral& deferral = Deferred();
  std::unique_lock<std::mutex> held(deferral.lock);
  deferral.deferred = defer;
  if (defer || !deferral.stopPending) return;
  deferral.ended.notify_all();
  // The stop ends the process; nothing more of the run may start meanwhile.
  for (;;) deferral.ended.wait(held);
}

std::string MakeTransientFolder() {
  std::lock_guard<std::mutex> held(Known().lock);
  char name[sizeof kTransientTemplate];
  std::copy(std::begin(kTransientTemplate), std::end(kTransientTemplate), name);
  if (!mkdtemp(name)) return {};
  Known().paths.insert(Absolute(name));
  return name;
}

int MakeTransientFile(const std::string& directory, std::string& name) {
  std::lock_guard<std::mutex> held(Known().lock);
  std::string temporary = directory + "/" + kTransientTemplate;
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fd;
  name = std::move(temporary);
  Known().paths.insert(Absolute(name));
  return fd;
}

void ForgetTransientName(const std::string& name) {
  std::lock_guard<std::mutex> held(Known().lock);
  Known().paths.erase(Absolute(name));
}

pid_t ForkStoppableTool() {
  std::lock_guard<std::mutex> held(Known().lock);
  pid_t pid = fork();
  if (pid > 0) Known().tools.insert(pid);
  return pid;
}

void ForgetStoppableTool(pid_t pid) {
  std::lock_guard<std::mutex> held(Known().lock);
  Known().tools.erase(pid);
}

void RemoveTransientLeftoversOnce(const std::string& directory) {
  static std::set<std::string> swept;
  if (swept.contains(directory)) return;  // an absolute path, as commands give it, is quick
  std::error_code error;
  std::filesystem::path here = directory.empty() ? std::filesystem::current_path(error)
                                                 : std::filesystem::absolute(directory, error);
  if (error || !swept.insert(here.string()).second) return;
  std::vector<std::filesystem::path> leftovers;
  for (std::filesystem::directory_iterator entry(here, error), end; !error && entry != end;
       entry.increment(error))
    if (entry->path().filename().string().starts_with(kTransientPrefix))
      leftovers.push_back(entry->path());
  // remove_all removes a link itself, never what it leads to.
  for (const std::filesystem::path& leftover : leftovers)
    std::filesystem::remove_all(leftover, error);
}

}  // namespace descpull
