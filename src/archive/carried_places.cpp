#include "archive/carried_places.h"

#include <algorithm>

namespace descpull {

bool ReadsWhole(const ArchiveFormat& format) {
  return format.carried == CarriedRead::kWholeProgram;
}

bool SearchesOn(const ArchiveFormat& format) {
  return format.carried == CarriedRead::kFromFirstPlace;
}

std::vector<CarriedPlace> CarriedArchivePlaces(std::string_view upload,
                                               const std::vector<const ArchiveFormat*>& formats) {
  std::vector<CarriedPlace> places;
  if (upload.substr(0, kProgramMark.size()) != kProgramMark) return places;
  std::vector<const ArchiveFormat*> looked(formats);
  std::vector<size_t> left;
  for (const ArchiveFormat* format : looked)
    left.push_back(ReadsWhole(*format) || SearchesOn(*format) ? 1 : kPlacesPerFormat);
  const size_t end = std::min(upload.size(), kLargestStub + 1);
  size_t run = 0;  // how many bytes before the head's last one are equal to it
  for (size_t at = kProgramMark.size(); at < end && !looked.empty(); ++at) {
    std::string_view head(upload.data() + at, std::min(kSignatureLength, upload.size() - at));
    // Within a run of one byte (a stub's padding) each head is the one before it.
    size_t last = at + head.size() - 1;
    run = upload[last] == upload[last - 1] ? run + 1 : 0;
    if (run > kSignatureLength && head.size() == kSignatureLength) continue;
    SignatureTest lastTest = nullptr;  // ARC and PAK share one test: it runs once for both
    bool lastHeld = false;
    for (size_t i = 0; i < looked.size(); ++i) {
      if (looked[i]->carriesSignature != lastTest) {
        lastTest = looked[i]->carriesSignature;
        lastHeld = lastTest(head);
      }
      if (!lastHeld) continue;
      places.push_back({looked[i], at});
      if (--left[i] > 0) continue;
      looked.erase(looked.begin() + static_cast<std::ptrdiff_t>(i));
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
      --i;
    }
  }
  return places;
}

}  // namespace descpull
