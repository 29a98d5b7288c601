"""The skip of a test script whose outside tool is missing: status 77, which
ctest counts as skipped; or, where the tools were installed on purpose
(LITVIS_REQUIRE_TOOLS=1, set by scripts/test.sh), a failure, so that a
broken install step cannot hide behind a green run."""

import os
import sys


def skip_without_tool(why):
    if os.environ.get("LITVIS_REQUIRE_TOOLS") == "1":
        print(f"FAIL: {why} (LITVIS_REQUIRE_TOOLS=1: the tool is required)")
        sys.exit(1)
    print(f"SKIP: {why}")
    sys.exit(77)
