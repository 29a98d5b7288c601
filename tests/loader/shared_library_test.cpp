// Libraries loaded at run time: what is found, and what the error says when
// a library or one of its functions is missing.

#include "loader/shared_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/case_name.h"

namespace litvis {
namespace {

// The C library's own soname: present wherever this test runs.
constexpr char kLibc[] = "libc.so.6";

TEST(SharedLibrary, BindsAFunctionThatCallsThrough) {
  const SharedLibrary libc = SharedLibrary::Open(kLibc, "the test");
  int (*abs)(int) = nullptr;
  libc.Bind(abs, "abs");
  ASSERT_NE(abs, nullptr);
  EXPECT_EQ(abs(-7), 7);
  EXPECT_EQ(libc.Name(), kLibc);
}

struct MissingCase {
  const char* name;
  const char* soname;
  const char* symbol;
  std::string says;  // the beginning of the error
};

class SharedLibraryMissing : public ::testing::TestWithParam<MissingCase> {};

// Either way the message names the library, the function when it is the
// function that is missing, and what it was wanted for.
TEST_P(SharedLibraryMissing, NamesTheLibraryAndTheFunction) {
  const MissingCase& c = GetParam();
  try {
    const SharedLibrary library = SharedLibrary::Open(c.soname, "the test's pictures");
    void (*function)() = nullptr;
    library.Bind(function, c.symbol);
    ADD_FAILURE() << "no error";
  } catch (const LibraryError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(c.says, 0), 0u) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedLibraryMissing,
    ::testing::Values(
        MissingCase{"NoSuchLibrary", "libno-such-library.so.9", "abs",
                    "cannot load libno-such-library.so.9 for the test's pictures: "},
        MissingCase{"NoSuchFunction", kLibc, "no_such_function_here",
                    "libc.so.6 has no no_such_function_here, needed for the test's pictures"}),
    test::CaseName());

}  // namespace
}  // namespace litvis

// Declared for its type only: no library has it.
extern "C" void litvis_test_no_such_function();

namespace litvis {
namespace {

#define LITVIS_TEST_LIBC_FUNCTIONS(F) \
  F(length, strlen)                   \
  F(toInt, atoi)

struct LibcApi {
  static constexpr char kSoname[] = "libc.so.6";
  static constexpr char kPurpose[] = "the test";
  LITVIS_LIBRARY_FUNCTIONS(LITVIS_TEST_LIBC_FUNCTIONS)
  void (*missing)() = nullptr;
  static inline int afterBinds = 0;
  void AfterBind(const SharedLibrary& library) {
    ++afterBinds;
    library.BindOptional(missing, "litvis_test_no_such_function");
  }
};

#define LITVIS_TEST_MISSING_FUNCTIONS(F) \
  F(length, strlen)                      \
  F(missing, litvis_test_no_such_function)

struct MissingApi {
  static constexpr char kSoname[] = "libc.so.6";
  static constexpr char kPurpose[] = "the test";
  LITVIS_LIBRARY_FUNCTIONS(LITVIS_TEST_MISSING_FUNCTIONS)
  static inline int afterBinds = 0;
  void AfterBind(const SharedLibrary&) { ++afterBinds; }
};

// Loading once: every listed function found under its C name, the same
// functions every time, the struct's own step run once after them.
TEST(SharedLibrary, LoadsADeclaredLibraryOnce) {
  const LibcApi& first = LoadLibraryOnce<LibcApi>();
  EXPECT_EQ(&LoadLibraryOnce<LibcApi>(), &first);
  EXPECT_EQ(first.length("four"), 4u);
  EXPECT_EQ(first.toInt("-12"), -12);
  EXPECT_EQ(first.missing, nullptr);
  EXPECT_EQ(LibcApi::afterBinds, 1);
}

// A failure is the same error every time, without a second attempt, and the
// struct's own step never runs on a library that is not all there.
TEST(SharedLibrary, RemembersAFailure) {
  for (int i = 0; i < 2; ++i) {
    try {
      LoadLibraryOnce<MissingApi>();
      ADD_FAILURE() << "no error";
    } catch (const LibraryError& error) {
      EXPECT_EQ(std::string(error.what()),
                "libc.so.6 has no litvis_test_no_such_function, needed for the test");
    }
  }
  EXPECT_EQ(MissingApi::afterBinds, 0);
}

}  // namespace
}  // namespace litvis
