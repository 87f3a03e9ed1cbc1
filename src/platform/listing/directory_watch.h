// Word of changes to directories through inotify. It reports at once every change that goes
// through this machine's kernel, so it is trusted only on local file systems, where no change can
// come from anywhere else.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace descpull {

using WatchId = int;  // negative: no watch

// A name that appeared in the directory (created, moved in) or went from it (deleted, moved out).
struct EntryChange {
  std::string name;
  bool added;
};

// The watches of one DOS view, on one inotify descriptor of its own, made at the first watch.
class DirectoryWatches {
 public:
  DirectoryWatches();
  ~DirectoryWatches();
  DirectoryWatches(const DirectoryWatches&) = delete;
  DirectoryWatches& operator=(const DirectoryWatches&) = delete;

  // Watches are set only from now on: they save a run that goes through many uploads a look at
  // a directory per path, but a run for one upload would pay more for them when it ends (the
  // kernel's teardown of the watches, milliseconds) than they save it.
  void Start();
  bool Started() const;

  // Starts watching the entries of a directory on `device` (names created, deleted or moved, the
  // directory itself moved or removed); negative when watches are not started, or it is not on a
  // local file system or cannot be watched. A directory watched already is watched afresh.
  WatchId WatchDirectory(const std::string& hostDirectory, dev_t device);

  // Takes the changes reported so far: HasChanged answers as of the last call.
  void CollectChanges();

  // Whether the directory changed since the watch was set or renewed; true as well once the
  // watch is lost, or when the kernel dropped events.
  bool HasChanged(WatchId watch);

  // The entry changes reported since the watch was set or renewed, in order, and the watch starts
  // afresh from them; nullopt, leaving the watch as it is, when they are not all known: the watch
  // is lost, the directory itself moved, the kernel dropped events, or there were too many.
  std::optional<std::vector<EntryChange>> TakeEntryChanges(WatchId watch);

  // Starts the watch afresh for a new reading of the same directory; false when it is lost.
  bool RenewWatch(WatchId watch);

  void StopWatching(WatchId watch);

  // Moves on with every change reported and every watch set, renewed, lost or stopped: while it
  // stands still, whatever was matched through unchanged watches would be matched alike.
  uint64_t Generation() const;

  struct State;  // the descriptor and its holders, defined beside the code

 private:
  friend class RequestScope;
  std::unique_ptr<State> state_;
};

// One request takes the directories as they were when it began, so while a scope lives (scopes
// nest), only its first CollectChanges reads the kernel's reports.
class RequestScope {
 public:
  explicit RequestScope(DirectoryWatches& watches);
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  DirectoryWatches& watches_;
};

}  // namespace descpull
