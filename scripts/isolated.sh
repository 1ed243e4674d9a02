#!/bin/sh
# Runs one command with HOME and every XDG folder of its own, in a fresh
# temporary folder that is removed afterwards, so that a test or benchmark
# never reads or writes the caller's configuration, data, caches, sound
# server cookie or autostart entries.
# Usage: sh scripts/isolated.sh COMMAND [ARG...]
base=$(mktemp -d "${TMPDIR:-/tmp}/kv-isolated.XXXXXX") || exit 1
trap 'rm -rf "$base"' EXIT INT TERM
for d in home config data cache state runtime; do
    mkdir -m 700 "$base/$d" || exit 1
done
export HOME="$base/home"
export XDG_CONFIG_HOME="$base/config"
export XDG_DATA_HOME="$base/data"
export XDG_CACHE_HOME="$base/cache"
export XDG_STATE_HOME="$base/state"
export XDG_RUNTIME_DIR="$base/runtime"
"$@"
rc=$?
exit $rc
