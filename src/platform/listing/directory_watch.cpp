#include "platform/listing/directory_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <map>
#include <thread>
#include <utility>

#include "platform/system/system_calls.h"

namespace descpull {
namespace {

constexpr uint32_t kEntryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The kernel's magic numbers of file systems, as statfs reports them.
constexpr uint32_t kExtMagic = 0xEF53;  // ext2, ext3, ext4
constexpr uint32_t kXfsMagic = 0x58465342;
constexpr uint32_t kBtrfsMagic = 0x9123683E;
constexpr uint32_t kF2fsMagic = 0xF2F52010;
constexpr uint32_t kTmpfsMagic = 0x01021994;
constexpr uint32_t kFatMagic = 0x4d44;
constexpr uint32_t kExfatMagic = 0x2011BAB0;

// File systems whose every change passes through this kernel. Network and FUSE file systems are
// not among them, nor overlays, whose lower layers can change beneath them.
bool IsLocalFileSystem(long type) {
  switch (static_cast<uint32_t>(type)) {
    case kExtMagic:
    case kXfsMagic:
    case kBtrfsMagic:
    case kF2fsMagic:
    case kTmpfsMagic:
    case kFatMagic:
    case kExfatMagic:
      return true;
    default:
      return false;
  }
}

// Each holder of a watch has its own word of changes: the kernel gives a directory watched twice
// one descriptor, and one holder's fresh start must not hide a change from the other.
struct Holder {
  int descriptor = -1;
  bool changed = false;
  bool entriesKnown = true;  // every change since the start is in `entries`
  std::vector<EntryChange> entries;
};

// Past this many entry changes a directory is read anew rather than brought up to date.
constexpr size_t kKeptEntryChanges = 64;

void Note(Holder& holder, const inotify_event& event, bool dropped) {
  holder.changed = true;
  if (!holder.entriesKnown) return;
  bool entryEvent = !dropped && event.len > 0 &&
                    (event.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0;
  if (!entryEvent || holder.entries.size() == kKeptEntryChanges) {
    holder.entriesKnown = false;
    holder.entries.clear();
    return;
  }
  holder.entries.push_back({event.name, (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0});
}

void StartAfresh(Holder& holder) {
  holder.changed = false;
  holder.entriesKnown = true;
  holder.entries.clear();
}

// The kernel raises SIGIO at the watching thread whenever it queues an event on a descriptor of
// ours, and the handler counts it. While the count stands still, no event can be waiting, so
// looking for changes costs no system call. The signal arrives before the system call that
// caused the event returns, so the view's own changes are never missed.
std::atomic<uint64_t> queuedSignals{0};

void CountQueuedSignal(int) { queuedSignals.fetch_add(1, std::memory_order_relaxed); }

bool CatchQueuedSignals() {
  static const bool caught = [] {
    struct sigaction action {};
    action.sa_handler = CountQueuedSignal;
    action.sa_flags = SA_RESTART;  // the calls it interrupts go on as if it had not come
    sigemptyset(&action.sa_mask);
    return sigaction(SIGIO, &action, nullptr) == 0;
  }();
  return caught;
}

// Room left in a read's buffer for one more event of the longest name: a read that leaves this
// much took every event that was queued.
constexpr size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;

}  // namespace

struct DirectoryWatches::State {
  // Made at the first watch once started: closing an inotify descriptor that held watches
  // waits for the kernel to tear them down (milliseconds, however few).
  int fd = -1;
  bool started = false;
  bool opened = false;
  std::map<WatchId, Holder> holders;
  WatchId next = 0;
  std::map<dev_t, bool> local;  // by device: whether its file system is local
  int openScopes = 0;
  bool collectedInScope = false;
  // The thread that the kernel signals, once set; the count as it was before the last read.
  std::optional<std::thread::id> signalledThread;
  std::optional<uint64_t> signalsBeforeRead;  // nothing: the queue must be read
  uint64_t generation = 0;
};

namespace {

using Watches = DirectoryWatches::State;

// Has the kernel signal this thread for the descriptor's events.
void SignalThisThread(Watches& watches) {
  if (watches.signalledThread == std::this_thread::get_id() || !CatchQueuedSignals()) return;
  f_owner_ex owner{F_OWNER_TID, gettid()};
  if (fcntl(watches.fd, F_SETOWN_EX, &owner) == 0 &&
      fcntl(watches.fd, F_SETFL, O_NONBLOCK | O_ASYNC) == 0) {
    watches.signalledThread = std::this_thread::get_id();
    watches.signalsBeforeRead.reset();
  }
}

// Takes every pending event off the queue; skips the read when no event was signalled since the
// last one (on another thread than the signalled one, the queue is always read).
void Drain(Watches& watches) {
  uint64_t signals = queuedSignals.load();
  if (watches.signalledThread == std::this_thread::get_id() && signals == watches.signalsBeforeRead)
    return;
  watches.signalsBeforeRead = signals;
  alignas(inotify_event) char buffer[4096];
  while (true) {
    ssize_t got = ReadRetrying(watches.fd, buffer, sizeof buffer);
    if (got <= 0) return;
    ++watches.generation;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      bool dropped = (event->mask & IN_Q_OVERFLOW) != 0;
      for (auto& [id, holder] : watches.holders)
        if (dropped || holder.descriptor == event->wd) Note(holder, *event, dropped);
      if (event->mask & IN_IGNORED)  // the kernel ended the watch: nothing more will come
        std::erase_if(watches.holders,
                      [&](const auto& entry) { return entry.second.descriptor == event->wd; });
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (sizeof buffer - static_cast<size_t>(got) >= kLargestEvent) return;
  }
}

}  // namespace

DirectoryWatches::DirectoryWatches() : state_(std::make_unique<State>()) {}

DirectoryWatches::~DirectoryWatches() {
  if (state_->fd >= 0) close(state_->fd);
}

WatchId DirectoryWatches::WatchDirectory(const std::string& hostDirectory, dev_t device) {
  Watches& watches = *state_;
  if (!watches.started) return -1;
  if (!watches.opened) {
    watches.opened = true;
    watches.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  if (watches.fd < 0) return -1;
  auto known = watches.local.find(device);
  if (known == watches.local.end()) {
    struct statfs info;
    bool local = statfs(hostDirectory.c_str(), &info) == 0 && IsLocalFileSystem(info.f_type);
    known = watches.local.emplace(device, local).first;
  }
  if (!known->second) return -1;
  SignalThisThread(watches);
  int descriptor = inotify_add_watch(watches.fd, hostDirectory.c_str(), kEntryChanges);
  if (descriptor < 0) return -1;
  // Events already queued are older than whatever the holder reads next.
  Drain(watches);
  WatchId id = watches.next++;
  watches.holders[id].descriptor = descriptor;
  ++watches.generation;
  return id;
}

void DirectoryWatches::Start() { state_->started = true; }

bool DirectoryWatches::Started() const { return state_->started; }

void DirectoryWatches::CollectChanges() {
  Watches& watches = *state_;
  if (watches.openScopes > 0) {
    if (watches.collectedInScope) return;
    watches.collectedInScope = true;
  }
  if (!watches.holders.empty()) Drain(watches);
}

RequestScope::RequestScope(DirectoryWatches& watches) : watches_(watches) {
  DirectoryWatches::State& state = *watches_.state_;
  if (state.openScopes++ == 0) state.collectedInScope = false;
}

RequestScope::~RequestScope() { --watches_.state_->openScopes; }

bool DirectoryWatches::HasChanged(WatchId watch) {
  Watches& watches = *state_;
  auto holder = watches.holders.find(watch);
  return holder == watches.holders.end() || holder->second.changed;
}

bool DirectoryWatches::RenewWatch(WatchId watch) {
  Watches& watches = *state_;
  auto holder = watches.holders.find(watch);
  if (holder == watches.holders.end()) return false;
  // Within a request the changes were taken already; any reported since then count against the
  // new reading, which can only make it be read again.
  if (watches.openScopes == 0 || !watches.collectedInScope) Drain(watches);
  // A lost watch shows as a change that renewing must not wipe out.
  holder = watches.holders.find(watch);
  if (holder == watches.holders.end()) return false;
  StartAfresh(holder->second);
  ++watches.generation;
  return true;
}

std::optional<std::vector<EntryChange>> DirectoryWatches::TakeEntryChanges(WatchId watch) {
  Watches& watches = *state_;
  auto holder = watches.holders.find(watch);
  if (holder == watches.holders.end() || !holder->second.entriesKnown) return std::nullopt;
  std::vector<EntryChange> entries = std::move(holder->second.entries);
  StartAfresh(holder->second);
  ++watches.generation;
  return entries;
}

void DirectoryWatches::StopWatching(WatchId watch) {
  Watches& watches = *state_;
  auto holder = watches.holders.find(watch);
  if (holder == watches.holders.end()) return;
  int descriptor = holder->second.descriptor;
  watches.holders.erase(holder);
  ++watches.generation;
  for (const auto& [id, other] : watches.holders)
    if (other.descriptor == descriptor) return;
  inotify_rm_watch(watches.fd, descriptor);
}

uint64_t DirectoryWatches::Generation() const { return state_->generation; }

}  // namespace descpull
