/*
 * Trims the DESCPULL_TEXT value and sets run.utf8Descriptions from it; a value that is neither
 * blank nor UTF8 leaves the flag false and comes back quoted in a problem text.
 */
#include "run/text_setting.h"

#include "base/dos.h"
#include "base/run_context.h"
#include "base/text_rules.h"

namespace descpull {

std::string ReadTextSetting(RunContext& run) {
  std::string setting = run.dos.GetEnvironment("DESCPULL_TEXT").value_or("");
  std::string_view value = TrimSpaces(setting);
  run.utf8Descriptions = EqualsIgnoringCase(value, "UTF8");
  if (value.empty() || run.utf8Descriptions) return {};
  std::string problem = "DESCPULL_TEXT must be UTF8 or unset, not '";
  AppendPrintable(problem, value);
  return problem + "'";
}

}  // namespace descpull
