// The command tail as a host might pass it: read, split, areas selected, import flags built.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/run_context.h"
#include "base/stopping_failure.h"
#include "run/command_line.h"
#include "support/memory_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::string tail = descpull::ReadCommandTail(raw);
  for (char c : tail) {
    if ((c >= 'a' && c <= 'z') || c == '\r' || c == '\0') std::abort();
  }
  if (tail.empty()) return 0;

  descpull::testing::MemoryDos dos;
  descpull::RunContext run(dos);
  descpull::SplitCommandLine(run, tail);
  if (run.wordCount < 1 || run.wordCount > static_cast<int16_t>(run.words.size())) std::abort();
  for (const std::string& word : run.words) {
    if (word.find(' ') != std::string::npos) std::abort();
  }
  try {
    descpull::SelectAreas(run);
  } catch (const descpull::StoppingFailure& failure) {
    // The one failure a number may bring.
    if (std::string_view(failure.what()) != "Overflow") std::abort();
    return 0;
  }
  descpull::BuildImportOptions(run);
  if (!run.importOptions.starts_with(" /p:1,12,14,73 /f /k /e")) std::abort();
  return 0;
}
