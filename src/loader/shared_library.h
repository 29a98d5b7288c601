#pragma once
// Libraries loaded at run time, when a run first needs them (cairo for PDF,
// SDL for the window, the CUPS client for printing), so that every other
// run starts without them and their dependencies. One way to open them, to
// find their functions and to say what is missing: a LibraryError whose text
// names the library, the function when one is missing, and what it was for.
//
// Use: describe the functions in a struct of pointers typed from the
// library's own header, and fill it once per run:
//
//   struct CairoApi { decltype(&cairo_create) create = nullptr; ... };
//   const CairoApi& Cairo() {
//     return LoadLibraryOnce<CairoApi>("libcairo.so.2", "PDF figures",
//                                      [](const SharedLibrary& so, CairoApi& api) {
//                                        so.Bind(api.create, "cairo_create");
//                                      });
//   }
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

// The functions of `soname`, found by `bind(library, api)` the first time
// they are asked for; every later call gives the same ones, or throws the
// same LibraryError again without another attempt.
template <typename Api, typename Bind>
const Api& LoadLibraryOnce(const char* soname, const char* purpose, Bind bind) {
  struct Loaded {
    Api api{};
    std::string error;
  };
  static const Loaded loaded = [&] {
    Loaded result;
    try {
      const SharedLibrary library = SharedLibrary::Open(soname, purpose);
      bind(library, result.api);
    } catch (const LibraryError& error) {
      result.error = error.what();
    }
    return result;
  }();
  if (!loaded.error.empty()) throw LibraryError(loaded.error);
  return loaded.api;
}

}  // namespace litvis
