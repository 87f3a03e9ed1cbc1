// What a loader file spells out once per function of its library, in a list of
// X(result, name, (parameters), (arguments)): the table of the library's functions, opened at the
// first call of any of them, and the definitions that forward each call to the library's own.
#pragma once

#include <array>
#include <cstddef>

#include "platform/libraries/library_loader.h"

#define DESCPULL_FUNCTION_INDEX(result, name, parameters, arguments) k_##name,
#define DESCPULL_FUNCTION_NAME(result, name, parameters, arguments) #name,

// Functions() holds the library's functions once it is open. A failed opening is tried again, and
// thrown again, at every later call, so each upload that needs the library tells why it cannot be
// read.
#define DESCPULL_LIBRARY_TABLE(soname, readsWhat, LIST)                                        \
  namespace {                                                                                  \
  enum : size_t { LIST(DESCPULL_FUNCTION_INDEX) kFunctionCount };                              \
  constexpr std::array<const char*, kFunctionCount> kFunctionNames = {                         \
      LIST(DESCPULL_FUNCTION_NAME)};                                                           \
  void* const* Functions() {                                                                   \
    static const std::array<void*, kFunctionCount> functions = [] {                            \
      std::array<void*, kFunctionCount> found{};                                               \
      descpull::OpenLibraryFunctions(soname, readsWhat, kFunctionNames, found);                \
      return found;                                                                            \
    }();                                                                                       \
    return functions.data();                                                                   \
  }                                                                                            \
  }

// Each function as the library's header declares it, so the compiler holds the two alike.
#define DESCPULL_FORWARD_FUNCTION(result, name, parameters, arguments)         \
  extern "C" result name parameters {                                           \
    return reinterpret_cast<decltype(&name)>(Functions()[k_##name]) arguments; \
  }
