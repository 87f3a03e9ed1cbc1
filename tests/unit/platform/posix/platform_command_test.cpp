// Commands, environment and console of the real DOS view.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/posix/posix_dos.h"
#include "platform/system/process.h"
#include "support/saved_process_state.h"
#include "support/temp_drive.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;

// A command interpreter that writes its arguments, one a line, and its working directory to
// the file RECORD names.
constexpr const char* kRecorder =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$#\" \"$@\" > \"$RECORD\"\n"
    "pwd >> \"$RECORD\"\n";

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive.MakeFolder("bbs/ztwork/node1");
    drive.MakeFolder("bin");
    drive.WriteFile("bin/recorder", kRecorder);
    fs::permissions(drive.At("bin/recorder"), fs::perms::owner_all);
    setenv("RECORD", drive.At("record").c_str(), 1);
  }

  std::vector<std::string> Recorded() {
    std::ifstream in(drive.At("record"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testing::SavedProcessState saved{{"COMSPEC", "PATH", "RECORD"}};
  testing::TempDrive drive{'C', "bbs"};
  Dos& dos = drive.dos();
};

TEST_F(CommandTest, ComspecGetsSlashCAndTheTextInTheCurrentDirectory) {
  setenv("COMSPEC", drive.At("bin/recorder").c_str(), 1);
  // No shell sees the text: its quotes, semicolons and $ stay as they are.
  const std::string text = "PKUNZIP C:\\FILES\\NEW\\GAME.ZIP Desc.Sdi \"a b\";$(x)  end";
  EXPECT_EQ(dos.RunCommand(text), CommandStart::kRan);
  EXPECT_EQ(Recorded(), (std::vector<std::string>{"2", "/C", text, drive.At("bbs").string()}));

  ASSERT_EQ(dos.ChangeDirectory("ZTWORK\\NODE1"), dos_code::kOk);
  fs::current_path("/");  // moved behind the platform's back
  EXPECT_EQ(dos.RunCommand("rarize"), CommandStart::kRan);
  EXPECT_EQ(Recorded(),
            (std::vector<std::string>{"2", "/C", "rarize", drive.At("bbs/ztwork/node1").string()}));
}

TEST_F(CommandTest, NeverRunsOutsideTheCurrentDirectory) {
  setenv("COMSPEC", drive.At("bin/recorder").c_str(), 1);
  drive.MakeFolder("bbs/gone");
  ASSERT_EQ(dos.ChangeDirectory("GONE"), dos_code::kOk);
  fs::current_path(drive.root());
  fs::remove(drive.At("bbs/gone"));
  EXPECT_EQ(dos.RunCommand("PKUNZIP X.ZIP"), CommandStart::kNotStartable);
  EXPECT_FALSE(fs::exists(drive.At("record")));
}

TEST_F(CommandTest, ComspecWithoutSlashIsLookedUpOnPath) {
  setenv("PATH", (drive.At("bin").string() + ":/usr/bin:/bin").c_str(), 1);
  setenv("COMSPEC", "recorder", 1);
  EXPECT_EQ(dos.RunCommand("rarize /a:1"), CommandStart::kRan);
  ASSERT_EQ(Recorded().size(), 4u);
  EXPECT_EQ(Recorded()[2], "rarize /a:1");
}

// descpull ignores SIGXFSZ so a write past the file-size limit is "Disk full"; the programs it
// starts, through COMSPEC or the built-in interpreter, get the default action back.
TEST_F(CommandTest, ProgramsStartWithTheFileSizeSignalAtItsDefault) {
  drive.WriteFile("bin/rarize", "#!/bin/sh\ngrep '^SigIgn' /proc/self/status > \"$RECORD\"\n");
  fs::permissions(drive.At("bin/rarize"), fs::perms::owner_all);
  setenv("PATH", (drive.At("bin").string() + ":/usr/bin:/bin").c_str(), 1);
  IgnoreFileSizeSignal();
  for (const char* comspec : {"", "rarize"}) {
    if (*comspec)
      setenv("COMSPEC", comspec, 1);
    else
      unsetenv("COMSPEC");
    fs::remove(drive.At("record"));
    EXPECT_EQ(dos.RunCommand("rarize /a:1"), CommandStart::kRan);
    ASSERT_EQ(Recorded().size(), 1u) << comspec;
    unsigned long long ignored = std::stoull(Recorded()[0].substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0u) << comspec;
  }
  std::signal(SIGXFSZ, SIG_DFL);
}

TEST_F(CommandTest, ExitStatusIsNotLookedAt) {
  drive.WriteFile("bin/failing", "#!/bin/sh\nexit 3\n");
  fs::permissions(drive.At("bin/failing"), fs::perms::owner_all);
  setenv("COMSPEC", drive.At("bin/failing").c_str(), 1);
  EXPECT_EQ(dos.RunCommand("X"), CommandStart::kRan);
}

TEST_F(CommandTest, InterpreterThatCannotStart) {
  drive.WriteFile("bin/plain", "not a program");
  for (std::string comspec : {drive.At("bin/missing").string(), drive.At("bin/plain").string(),
                              std::string("no-such-interpreter"), std::string("")}) {
    setenv("COMSPEC", comspec.c_str(), 1);
    EXPECT_EQ(dos.RunCommand("X"), CommandStart::kNotStartable) << comspec;
  }
  EXPECT_FALSE(fs::exists(drive.At("record")));
}

TEST_F(CommandTest, EnvironmentNamesMatchExactly) {
  setenv("COMSPEC", "/bin/sh", 1);
  EXPECT_EQ(dos.GetEnvironment("COMSPEC"), std::optional<std::string>("/bin/sh"));
  EXPECT_EQ(dos.GetEnvironment("comspec"), std::nullopt);
  EXPECT_EQ(dos.GetEnvironment("COMSPE"), std::nullopt);
}

// Points standard input and output elsewhere for as long as it lives.
class RedirectedConsole {
 public:
  RedirectedConsole(int input, int output) : savedInput_(dup(0)), savedOutput_(dup(1)) {
    std::fflush(stdout);
    dup2(input, 0);
    dup2(output, 1);
  }
  ~RedirectedConsole() {
    std::fflush(stdout);
    dup2(savedInput_, 0);
    dup2(savedOutput_, 1);
    close(savedInput_);
    close(savedOutput_);
  }

 private:
  int savedInput_;
  int savedOutput_;
};

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  return bytes;
}

TEST(ConsoleTest, RedirectedOutputIsNeverCleared) {
  testing::TempDrive drive;
  std::string path = drive.At("out").string();
  int output = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int input = open("/dev/null", O_RDONLY);
  bool interactive = true;
  {
    RedirectedConsole console(input, output);
    drive.dos().ClearScreen();
    drive.dos().WriteConsole("\r\nPath not found in module DESCPULL at address 1234:0056\r\n");
    interactive = drive.dos().ConsoleIsInteractive();
    drive.dos().WaitForKey();  // no keyboard: returns at once
  }
  close(output);
  close(input);
  EXPECT_FALSE(interactive);
  EXPECT_EQ(drive.ReadFile("out"),
            "\r\nPath not found in module DESCPULL at address 1234:0056\r\n");
}

TEST(ConsoleTest, TerminalIsClearedAndAKeyReadWithoutEcho) {
  testing::TempDrive drive;
  int terminal = -1;
  int device = -1;
  ASSERT_EQ(openpty(&terminal, &device, nullptr, nullptr, nullptr), 0);
  bool interactive = false;
  termios during{};
  termios after{};
  ssize_t leftOver = 0;
  bool keyTyped = false;
  std::string shown;
  {
    RedirectedConsole console(device, device);
    interactive = drive.dos().ConsoleIsInteractive();
    drive.dos().ClearScreen();
    // Typed ahead, so the wait must drop it. The terminal takes input in the background, so
    // wait for its echo to know it is there.
    ASSERT_EQ(write(terminal, "x", 1), 1);
    char byte = 0;
    while (shown.empty() || shown.back() != 'x') {
      if (read(terminal, &byte, 1) != 1) break;
      shown += byte;
    }
    // The key comes once the terminal is in the wait's mode, whose change drops earlier keys.
    std::atomic<bool> returned = false;
    std::thread typist([&] {
      while (!returned && ((during.c_lflag & ECHO) != 0 || during.c_lflag == 0)) {
        tcgetattr(device, &during);
        std::this_thread::yield();
      }
      if (!returned) keyTyped = write(terminal, "k", 1) == 1;
    });
    drive.dos().WaitForKey();
    returned = true;
    typist.join();
    char left = 0;
    fcntl(device, F_SETFL, O_NONBLOCK);
    leftOver = read(device, &left, 1);
    tcgetattr(device, &after);
  }
  close(device);
  fcntl(terminal, F_SETFL, O_NONBLOCK);
  shown += ReadAll(terminal);
  close(terminal);
  EXPECT_TRUE(interactive);
  EXPECT_TRUE(keyTyped);               // the wait did not end on the key typed ahead
  EXPECT_EQ(shown, "\x1b[2J\x1b[Hx");  // the clearing and the echo of "x", none of the key
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(leftOver, -1);  // neither the key typed ahead nor the key is left to read
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));  // put back
}

}  // namespace
}  // namespace descpull
