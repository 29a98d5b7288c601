#!/bin/sh
# Stands for a test whose tool was not found when the tests were configured:
# skipped (77), or failed where LITVIS_REQUIRE_TOOLS=1 says the tools were
# installed on purpose. Usage: missing_tool.sh REASON
if [ "${LITVIS_REQUIRE_TOOLS:-}" = 1 ]; then
  echo "FAIL: $1 (LITVIS_REQUIRE_TOOLS=1: the tool is required)"
  exit 1
fi
echo "SKIP: $1"
exit 77
