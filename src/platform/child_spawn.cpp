#include "platform/child_spawn.h"

#include <csignal>

namespace descpull {

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

ChildSpawnAttributes::ChildSpawnAttributes() {
  posix_spawnattr_init(&attributes_);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes_, &defaults);
  sigset_t none;  // the stop signals are blocked here for the thread that takes them
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes_, &none);
  posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

ChildSpawnAttributes::~ChildSpawnAttributes() { posix_spawnattr_destroy(&attributes_); }

}  // namespace descpull
