/*
 * Wraps dlopen and dlsym so that a missing library or required function becomes a LibraryError
 * saying what it was needed for.
 */
#include "loader/shared_library.h"

#include <dlfcn.h>

namespace litvis {

SharedLibrary SharedLibrary::Open(const std::string& soname, const std::string& purpose) {
  // RTLD_NOW resolves the library's undefined functions here, so an unmet dependency fails at
  // loading and not in a later call.
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    throw LibraryError("cannot load " + soname + " for " + purpose + ": " +
                       (reason != nullptr ? reason : "not found"));
  }
  return SharedLibrary(handle, soname, purpose);
}

void* SharedLibrary::Find(const char* name) const {
  ::dlerror();
  return ::dlsym(handle_, name);
}

void* SharedLibrary::Require(const char* name) const {
  void* symbol = Find(name);
  if (symbol == nullptr) {
    throw LibraryError(soname_ + " has no " + name + ", needed for " + purpose_);
  }
  return symbol;
}

}  // namespace litvis
