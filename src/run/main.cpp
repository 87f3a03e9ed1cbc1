// descpull: describes a bulletin-board host's uploaded archives from their description files.
#include <cstdio>

#include "platform/posix_dos.h"
#include "run/command_line.h"
#include "run/run.h"

int main(int argc, char* argv[]) {
  descpull::PlatformSetup setup = descpull::MakePosixDos();
  if (!setup.dos) {
    std::fprintf(stderr, "descpull: %s\n", setup.error.c_str());
    return 2;
  }
  return descpull::RunDescpull(*setup.dos, descpull::JoinArguments(argc, argv));
}
