#!/usr/bin/env bash
# tessaryn-cli encrypt and decrypt of several files: one progress line on
# standard error when it is a terminal, none otherwise; Ctrl-C (SIGINT) in
# the middle of a run leaves every file whole, either plain where it was or
# encrypted, nothing half-written, and the exit status says it failed.
# Usage: cli_progress.sh <build dir>
set -u
build=$(cd "$1" && pwd)
cli="$build/src/cli/tessaryn-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
pw=Progr3ssLine
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Three JPEG-like files of 400 kB in a fresh folder, with copies to compare.
make_photos() { # folder
    rm -rf "$1" && mkdir -p "$1" "$1.orig"
    for i in 1 2 3; do
        { printf '\xff\xd8\xff\xe0'; head -c 400000 /dev/urandom; } >"$1/p$i.jpg"
        cp "$1/p$i.jpg" "$1.orig/p$i.jpg"
    done
}

# Runs a shell command with a terminal as its standard input, output and
# error (`script` gives it a pseudo-terminal); what the terminal showed goes
# to the file.
on_terminal() { # output-file command
    script -qec "$2" /dev/null </dev/null >"$1" 2>&1
}

if ! script -qec true /dev/null </dev/null >/dev/null 2>&1; then
    echo "SKIP: script (bsdutils) cannot give a terminal here"
    exit 0
fi

# On a terminal: the progress line, redrawn in place, ends at all files.
make_photos "$work/a"
on_terminal "$work/tty.out" \
    "printf '%s\n' $pw | '$cli' --password-stdin encrypt '$work'/a/p1.jpg '$work'/a/p2.jpg '$work'/a/p3.jpg"
grep -q $'\r3 of 3 files, 1.2 MB of 1.2 MB, .*left' "$work/tty.out" ||
    fail "no progress line on a terminal: $(tr '\r' '|' <"$work/tty.out")"
grep -q "encrypted $work/a/p3.jpg -> $work/a/p3.xxx" "$work/tty.out" ||
    fail "the result lines are missing on a terminal"
[ "$(ls "$work/a")" = "$(printf 'p1.xxx\np2.xxx\np3.xxx')" ] || fail "encrypt on a terminal: $(ls "$work/a")"

# Standard output on the terminal, standard error in a file: no progress.
on_terminal "$work/tty2.out" \
    "printf '%s\n' $pw | '$cli' --password-stdin decrypt '$work'/a/p1.xxx '$work'/a/p2.xxx '$work'/a/p3.xxx 2>'$work/err.txt'"
[ -s "$work/err.txt" ] && fail "standard error, not a terminal, got: $(tr '\r' '|' <"$work/err.txt")"
grep -q "files," "$work/tty2.out" && fail "a progress line where standard error is no terminal"
for i in 1 2 3; do
    cmp -s "$work/a/p$i.jpg" "$work/a.orig/p$i.jpg" || fail "decrypt of p$i lost bytes"
done

# Ctrl-C while the files read so far are flushed to disk together, before
# they take their names: they stay plain where they were.
if strace -o /dev/null true 2>/dev/null; then
    make_photos "$work/b"
    on_terminal "$work/tty3.out" \
        "printf '%s\n' $pw | strace -f -o /dev/null -e trace=fsync,syncfs -e inject=syncfs:signal=SIGINT:when=1 '$cli' --password-stdin encrypt '$work'/b/p1.jpg '$work'/b/p2.jpg '$work'/b/p3.jpg; echo \"status \$?\""
    status=$(grep -a -o 'status [0-9]*' "$work/tty3.out" | tail -1)
    [ "$status" = "status 130" ] || fail "Ctrl-C: the CLI ended with $status, expected 130"
    ls -A "$work/b" | grep -q '^\.tessaryn-' && fail "Ctrl-C left a temporary file: $(ls -A "$work/b")"
    moved=0
    for i in 1 2 3; do
        if [ -e "$work/b/p$i.jpg" ]; then
            cmp -s "$work/b/p$i.jpg" "$work/b.orig/p$i.jpg" || fail "Ctrl-C: p$i.jpg changed"
            [ -e "$work/b/p$i.xxx" ] && fail "Ctrl-C: p$i is there plain and encrypted"
        else
            [ -e "$work/b/p$i.xxx" ] || fail "Ctrl-C: p$i is gone"
            printf '%s\n' $pw | "$cli" --password-stdin cat "$work/b/p$i.xxx" >"$work/p$i.back"
            cmp -s "$work/p$i.back" "$work/b.orig/p$i.jpg" || fail "Ctrl-C: p$i.xxx is not p$i.jpg"
            moved=$((moved + 1))
        fi
    done
    [ $moved -eq 0 ] || fail "Ctrl-C: $moved files moved before they were on disk"
else
    echo "SKIP: strace cannot run here; the Ctrl-C part needs it"
fi

echo "cli progress: $failures failures"
[ $failures -eq 0 ]
