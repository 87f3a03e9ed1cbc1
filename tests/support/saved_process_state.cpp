/*
 * The constructor takes the snapshot and the destructor restores it, so the object must outlive
 * the changes.
 */
#include "support/saved_process_state.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace descpull::testing {

SavedProcessState::SavedProcessState(const std::vector<std::string>& variables)
    : workingDirectory_(std::filesystem::current_path().string()) {
  for (const std::string& name : variables) {
    const char* value = std::getenv(name.c_str());
    // Unset is kept apart from empty, so that the destructor removes such a variable instead of
    // setting it to "".
    variables_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
}

SavedProcessState::~SavedProcessState() {
  for (const auto& [name, value] : variables_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  // With an error code, a directory that is gone does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::current_path(workingDirectory_, ignored);
}

}  // namespace descpull::testing
