// A failure that ends the run: its message is printed with the place it happened. The one table
// of the messages a user knows ("File not found", "Disk full", "Disk not ready", ...) is here.
#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>

#include "base/dos.h"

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
std::string DeviceMessage(CriticalCode criticalCode);

// Stops the run with the message for a failed request's DOS code; the address names the line
// that called. DOS reports a sharing or lock conflict as access denied, so the extended code
// decides then.
[[noreturn]] void StopOnDosFailure(Dos& dos, DosCode code,
                                   std::source_location where = std::source_location::current());

}  // namespace descpull
