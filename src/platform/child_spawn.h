// What every program this process starts gets back: the signals it ignores or blocks for itself.
#pragma once

#include <spawn.h>

namespace descpull {

// The process ignores SIGXFSZ, so that a write past the file-size limit fails as a short write
// ("Disk full") instead of ending the run; a started program gets the default again.
void IgnoreFileSizeSignal();

class ChildSpawnAttributes {
 public:
  ChildSpawnAttributes();
  ~ChildSpawnAttributes();
  ChildSpawnAttributes(const ChildSpawnAttributes&) = delete;
  ChildSpawnAttributes& operator=(const ChildSpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace descpull
