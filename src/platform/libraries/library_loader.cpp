#include "platform/libraries/library_loader.h"

#include <dlfcn.h>

#include "base/stopping_failure.h"

namespace descpull {

void OpenLibraryFunctions(const char* soname, const char* readsWhat,
                          std::span<const char* const> names, std::span<void*> functions) {
  const std::string needed = std::string("; descpull reads ") + readsWhat + " with it";
  // Bound at once, as the program itself is: a symbol missing below it fails here, not midway.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    throw StoppingFailure("The library " + std::string(soname) + " cannot be loaded (" +
                          (reason ? reason : "no reason given") + ")" + needed);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    functions[i] = dlsym(library, names[i]);
    if (functions[i] == nullptr)
      throw StoppingFailure("The library " + std::string(soname) + " has no function " +
                            names[i] + needed);
  }
}

}  // namespace descpull
