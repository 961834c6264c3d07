#!/usr/bin/env bash
# Runs one Qt Test program, but first makes sure it has test functions:
# a program whose slots moc did not see would otherwise run nothing and
# still report success.
# Usage: run-qtest.sh <test program> [arguments...]
set -u
functions=$("$1" -functions 2>&1) || {
    echo "$1 -functions failed:"
    echo "$functions"
    exit 1
}
if ! grep -q '()$' <<<"$functions"; then
    echo "FAIL: $1 has no test functions (moc saw no private slots)"
    exit 1
fi
exec "$@"
