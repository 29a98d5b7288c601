// Libraries loaded at run time: what is found, and what the error says when
// a library or one of its functions is missing.

#include "loader/shared_library.h"

#include <gtest/gtest.h>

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

struct Api {
  int (*abs)(int) = nullptr;
  void (*missing)() = nullptr;
};

// Loading once: the same functions every time, and a failure is the same
// error every time, without a second attempt.
TEST(SharedLibrary, LoadsOnceAndRemembersAFailure) {
  int binds = 0;
  const auto good = [&] {
    return &LoadLibraryOnce<Api>(kLibc, "the test", [&](const SharedLibrary& so, Api& api) {
      ++binds;
      so.Bind(api.abs, "abs");
      so.BindOptional(api.missing, "no_such_function_here");
    });
  };
  const Api* first = good();
  EXPECT_EQ(good(), first);
  EXPECT_EQ(binds, 1);
  EXPECT_EQ(first->abs(-3), 3);
  EXPECT_EQ(first->missing, nullptr);

  int tries = 0;
  const auto bad = [&] {
    return LoadLibraryOnce<Api>(kLibc, "the test", [&](const SharedLibrary& so, Api& api) {
      ++tries;
      so.Bind(api.missing, "no_such_function_here");
    });
  };
  for (int i = 0; i < 2; ++i) {
    try {
      bad();
      ADD_FAILURE() << "no error";
    } catch (const LibraryError& error) {
      EXPECT_EQ(std::string(error.what()),
                "libc.so.6 has no no_such_function_here, needed for the test");
    }
  }
  EXPECT_EQ(tries, 1);
}

}  // namespace
}  // namespace litvis
