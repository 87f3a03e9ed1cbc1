/*
 * Turns the DESCPULL_FORMATS variable into the run's list of enabled formats, kept as pointers to
 * the format table's rows. The name check and the log wording read only that list, so
 * ReadFormatSetting has to come first.
 */
#include "run/format_setting.h"

#include <algorithm>
#include <vector>

#include "archive/archive_formats.h"
#include "base/dos.h"
#include "base/run_context.h"
#include "base/text_rules.h"

namespace descpull {
namespace {

// The setting's names may be parted by spaces, commas or both.
constexpr std::string_view kFormatSeparators = " ,";

}  // namespace

std::string ReadFormatSetting(RunContext& run) {
  std::string setting = run.dos.GetEnvironment("DESCPULL_FORMATS").value_or("");
  std::vector<std::string> words = SplitWords(setting, kFormatSeparators);
  if (words.empty()) words = SplitWords(kDefaultFormats, kFormatSeparators);
  std::vector<const ArchiveFormat*> named;
  for (const std::string& word : words) {
    const ArchiveFormat* format = FindArchiveFormat(word);
    // Leaves before run.formats is cleared, so a bad name does not change the list.
    if (!format)
      return "DESCPULL_FORMATS names the unknown format '" + word + "'; known are " + FormatNames();
    named.push_back(format);
  }
  run.formats.clear();
  // Walking the table instead of the words also drops repeats: 'ZIP ZIP' adds one row.
  for (const ArchiveFormat& format : ArchiveFormats())
    if (std::find(named.begin(), named.end(), &format) != named.end())
      run.formats.push_back(&format);
  return {};
}

bool IsArchiveName(const RunContext& run, std::string_view name) {
  // For a shorter name, size() - 3 would wrap around and substr would throw.
  std::string_view ending = name.size() <= 3 ? name : name.substr(name.size() - 3);
  return std::any_of(run.formats.begin(), run.formats.end(),
                     [&](const ArchiveFormat* format) { return format->nameEnding == ending; });
}

std::string EnabledFormatsInWords(const RunContext& run) {
  std::string words;
  for (size_t i = 0; i < run.formats.size(); ++i) {
    // With three formats, i = 1 gets the comma and i = 2 the " or ".
    if (i > 0) words += i + 1 == run.formats.size() ? " or " : ", ";
    words += run.formats[i]->name;
  }
  return words;
}

}  // namespace descpull
