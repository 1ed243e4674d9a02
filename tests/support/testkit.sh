# The test kit for shell tests (sourced): skip "why" ends a test that lacks
# a tool with 77 (skipped) when run by hand, and fails it under make test
# (KV_TEST_KIT=1), where the kit is installed and a skip would hide a
# regression.
skip() {
    [ "${KV_TEST_KIT:-0}" = 1 ] && { echo "FAIL: missing from the test kit: $*"; exit 1; }
    echo "SKIP: $*"
    exit 77
}
