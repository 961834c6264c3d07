#!/usr/bin/env bash
# A signal that ends the program or tessaryn-cli removes their half-written
# files first: the window catches SIGHUP, SIGINT and SIGTERM, and the CLI,
# sent SIGTERM while a decrypted picture is half-written, leaves nothing plain
# behind. Usage: signal_cleanup.sh <build dir>
set -u
build=$(cd "$1" && pwd)
cli="$build/src/cli/tessaryn-cli"
app="$build/src/app/tessaryn"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME" "$work/prog" "$work/photos"
pw=Signal5afe
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Whether a process has handlers for SIGHUP (1), SIGINT (2) and SIGTERM (15).
catches_ending_signals() { # pid
    local mask
    mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null)
    [ -n "$mask" ] && (((0x$mask & 0x4003) == 0x4003))
}

# Whether the process runs the program itself and has its handlers: until
# the exec, the process is the starting shell, whose own handlers for these
# signals say nothing about the program.
program_catches() { # pid
    [ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$app" ] && catches_ending_signals "$1"
}

# The window: wait until it runs its handlers (a generous cap for a loaded
# machine), then end it by SIGTERM.
(cd "$work/prog" && QT_QPA_PLATFORM=offscreen exec "$app") >/dev/null 2>&1 &
pid=$!
for ((i = 0; i < 1200; i++)); do
    program_catches $pid && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
done
program_catches $pid || fail "the window does not catch SIGHUP, SIGINT and SIGTERM"
kill -TERM $pid 2>/dev/null
wait $pid
st=$?
[ $st -eq 143 ] || fail "the window did not end by SIGTERM (status $st)"

# The CLI: SIGTERM arrives exactly when the finished temporary file is
# flushed, the moment before it would take its name.
if strace -o /dev/null true 2>/dev/null; then
    { printf '\xff\xd8\xff\xe0'; head -c 300000 /dev/urandom; } >"$work/photos/p.jpg"
    cp "$work/photos/p.jpg" "$work/p.orig"
    echo "$pw" | "$cli" --password-stdin encrypt "$work/photos/p.jpg" >/dev/null || fail "encrypt"
    cp "$work/photos/p.xxx" "$work/p.xxx.orig"
    echo "$pw" | strace -f -o /dev/null -e trace=fsync -e inject=fsync:signal=SIGTERM:when=1 \
        "$cli" --password-stdin decrypt "$work/photos/p.xxx" >/dev/null 2>&1
    st=$?
    [ $st -eq 143 ] || fail "the CLI did not end by SIGTERM (status $st)"
    left=$(ls -A "$work/photos")
    [ "$left" = p.xxx ] || fail "SIGTERM during decrypt left: $left"
    cmp -s "$work/photos/p.xxx" "$work/p.xxx.orig" || fail "the encrypted file changed"
else
    echo "SKIP: strace cannot run here; the CLI part needs it"
fi

echo "signal cleanup: $failures failures"
[ $failures -eq 0 ]
