// A failure that ends the run: its message is printed with the place it happened.
#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>

namespace descpull {

class StoppingFailure : public std::runtime_error {
 public:
  explicit StoppingFailure(const std::string& message,
                           std::source_location where = std::source_location::current());

  // The place as "SSSS:OOOO": fixed per throwing site, from its source file and line.
  const std::string& address() const { return address_; }

 private:
  std::string address_;
};

// The message of a critical error that no handler took ("Disk not ready", ...).
std::string DeviceMessage(uint8_t criticalCode);

}  // namespace descpull
