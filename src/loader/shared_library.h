#pragma once
// Libraries loaded at run time, when a run first needs them (cairo for PDF,
// libpng for pictures, SDL for the window, the CUPS client for printing), so
// that every other run starts without them and their dependencies.
//
// A library is declared once: a struct with its soname, what it is for (said
// in errors), and one line per function, its name in our code and its C
// name; the pointer's type comes from the library's own header.
//
//   #define LITVIS_CAIRO_FUNCTIONS(F) F(Create, cairo_create) F(Destroy, cairo_destroy)
//   struct CairoApi {
//     static constexpr char kSoname[] = "libcairo.so.2";
//     static constexpr char kPurpose[] = "PDF documents";
//     LITVIS_LIBRARY_FUNCTIONS(LITVIS_CAIRO_FUNCTIONS)
//   };
//   const CairoApi& cairo = LoadLibraryOnce<CairoApi>();
//
// A struct may add `void AfterBind(const SharedLibrary&)`, run once after
// every listed function is found: for the few functions a caller can do
// without (SharedLibrary::BindOptional) or for work at the end of the run.
//
// Failing is done one way. A library that cannot be had is a LibraryError
// whose text names the library, the function when one is missing, and what
// it was for; every call that asks for it throws the same text again,
// without a second attempt. Each caller catches it where it reports its
// own faults (a device fault of the machine, a front end that falls back to
// another, a command's error line) and shows that text there.
//
// A library once loaded stays loaded for the whole run: some keep state that
// must outlive every object made with them.

#include <stdexcept>
#include <string>
#include <utility>

namespace litvis {

class LibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SharedLibrary {
 public:
  // Opens `soname` for `purpose` (said in errors: "PDF figures"); throws
  // LibraryError "cannot load SONAME for PURPOSE: REASON".
  static SharedLibrary Open(const std::string& soname, const std::string& purpose);

  // Sets `function` to the library's `name`; throws LibraryError "SONAME has
  // no NAME, needed for PURPOSE" when it is not there.
  template <typename Function>
  void Bind(Function& function, const char* name) const {
    function = reinterpret_cast<Function>(Require(name));
  }

  // Sets `function` to the library's `name`, or to nullptr: for the few a
  // caller can do without.
  template <typename Function>
  void BindOptional(Function& function, const char* name) const {
    function = reinterpret_cast<Function>(Find(name));
  }

  const std::string& Name() const { return soname_; }

 private:
  SharedLibrary(void* handle, std::string soname, std::string purpose)
      : handle_(handle), soname_(std::move(soname)), purpose_(std::move(purpose)) {}
  void* Find(const char* name) const;
  void* Require(const char* name) const;

  void* handle_;
  std::string soname_;
  std::string purpose_;
};

// Inside a library's struct: one pointer member per F(member, symbol) of
// LIST, typed as the header declares `symbol`, and BindAll, which finds
// every one of them by that name.
#define LITVIS_LIBRARY_FUNCTIONS(LIST)                          \
  LIST(LITVIS_LIBRARY_DECLARE_FUNCTION_)                        \
  void BindAll(const ::litvis::SharedLibrary& litvisLibrary_) { \
    LIST(LITVIS_LIBRARY_BIND_FUNCTION_)                         \
  }
#define LITVIS_LIBRARY_DECLARE_FUNCTION_(member, symbol) decltype(&::symbol) member = nullptr;
#define LITVIS_LIBRARY_BIND_FUNCTION_(member, symbol) litvisLibrary_.Bind(member, #symbol);

// The functions of the library `Api` declares, loaded and bound the first
// time they are asked for; every later call gives the same ones, or throws
// the same LibraryError again.
template <typename Api>
const Api& LoadLibraryOnce() {
  struct Loaded {
    Api api{};
    std::string error;
  };
  static const Loaded loaded = [] {
    Loaded result;
    try {
      const SharedLibrary library = SharedLibrary::Open(Api::kSoname, Api::kPurpose);
      result.api.BindAll(library);
      if constexpr (requires { result.api.AfterBind(library); }) result.api.AfterBind(library);
    } catch (const LibraryError& error) {
      result.error = error.what();
    }
    return result;
  }();
  if (!loaded.error.empty()) throw LibraryError(loaded.error);
  return loaded.api;
}

}  // namespace litvis
