// Puts the process's working directory and the named environment variables back as they were
// when it was made, for tests that must change them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace descpull::testing {

class SavedProcessState {
 public:
  explicit SavedProcessState(const std::vector<std::string>& variables);
  ~SavedProcessState();
  SavedProcessState(const SavedProcessState&) = delete;
  SavedProcessState& operator=(const SavedProcessState&) = delete;

 private:
  std::string workingDirectory_;
  std::map<std::string, std::optional<std::string>> variables_;
};

}  // namespace descpull::testing
