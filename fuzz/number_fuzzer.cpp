// Any word as a number, then rounded to an area number: a value or "Overflow", nothing else.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/stopping_failure.h"
#include "run/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view word(reinterpret_cast<const char*>(data), size);
  try {
    double value = descpull::DecimalValue(word);
    if (std::isnan(value)) std::abort();
    int16_t area = descpull::RoundToInteger(value);
    if (std::fabs(value - area) > 0.5) std::abort();
  } catch (const descpull::StoppingFailure& failure) {
    if (std::string_view(failure.what()) != "Overflow") std::abort();
  }
  return 0;
}
