#pragma once
// Tests that check against an outside tool (mtools, CUPS, poppler, libsixel,
// a browser, a real terminal) skip when it is missing, so that a developer
// without it can still run the rest. Where the tools were installed on
// purpose (scripts/test.sh sets LITVIS_REQUIRE_TOOLS=1 after setup.sh put
// them in), such a skip would hide a broken install step behind a green run:
// there it fails instead.
//
//   if (!HaveMtools()) LITVIS_SKIP_WITHOUT_TOOL() << "mtools is not installed";
//
// A skip for any other reason (no pseudo-terminal, a sanitizer's run-time
// that cannot start under a limit) stays a GTEST_SKIP.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace litvis::test {

inline bool ToolsRequired() {
  const char* value = std::getenv("LITVIS_REQUIRE_TOOLS");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace litvis::test

// Streams like GTEST_SKIP(): a skip, or a fatal failure saying the tool is
// required, and returns from the test (or SetUp) either way.
#define LITVIS_SKIP_WITHOUT_TOOL()                                                        \
  return ::testing::internal::AssertHelper(                                              \
             ::litvis::test::ToolsRequired() ? ::testing::TestPartResult::kFatalFailure  \
                                             : ::testing::TestPartResult::kSkip,         \
             __FILE__, __LINE__,                                                         \
             ::litvis::test::ToolsRequired()                                             \
                 ? "a tool the tests need is missing (LITVIS_REQUIRE_TOOLS=1)"             \
                 : "") = ::testing::Message()
