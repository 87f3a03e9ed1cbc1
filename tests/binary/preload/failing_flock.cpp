// Preloaded into the real binary by its tests: every flock fails as it does on a network file
// system whose lock service does not answer.
#include <cerrno>

extern "C" int flock(int, int) {
  errno = ENOLCK;
  return -1;
}
