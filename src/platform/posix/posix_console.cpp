// The console: standard output, and the keyboard when both ends are a terminal.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/text_rules.h"
#include "platform/posix/posix_dos.h"
#include "platform/posix/standard_error.h"
#include "platform/system/system_calls.h"

namespace descpull {

void PosixDos::ClearScreen() {
  if (isatty(STDOUT_FILENO)) WriteConsole("\x1b[2J\x1b[H");
}

void PosixDos::WriteConsole(std::string_view text) {
  std::fflush(stdout);  // keep the order of anything printed through stdio
  while (!text.empty()) {
    ssize_t n = WriteRetrying(STDOUT_FILENO, text.data(), text.size());
    if (n <= 0) return;  // nobody to tell that the console is gone
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void PosixDos::WriteErrorLine(LogLevel level, std::string_view line) {
  std::fflush(stdout);  // what came before on the console stays before
  std::string text = "descpull: ";
  AppendPrintable(text, line);
  WriteStandardErrorLine(level, text);
}

bool PosixDos::ConsoleIsInteractive() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

void PosixDos::WaitForKey() {
  termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;  // no keyboard to wait for
  termios raw = saved;
  // Every key counts, Ctrl-C too, and none is echoed.
  raw.c_lflag &= ~(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);  // also drops the keys typed ahead
  char key;
  ReadRetrying(STDIN_FILENO, &key, 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace descpull
