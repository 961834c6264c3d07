#!/usr/bin/env bash
# Photos survive tessaryn-cli being killed, running out of file size and
# losing write access to their folder at any moment: after every fault each
# photo is still there in at least one complete form, the plain file with
# its original bytes or an encrypted file that decrypts to exactly them.
# Every other encrypt run writes sealed files, so the folder holds both
# formats and the decrypt runs meet both.
# The number of fault rounds is fixed for a build, never set by a clock: each
# kill lands at its own point spread over the measured length of one run, so
# a slow or busy machine kills at the same points of the work, only later.
# Usage: crash_safety.sh <build dir> [kill rounds]
set -u
build=$(cd "$1" && pwd)
if grep -q '^TESSARYN_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    rounds_wanted=${2:-60} # every run is several times slower under the sanitizers
else
    rounds_wanted=${2:-150}
fi
cli="$build/src/cli/tessaryn-cli"
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
pw=Crash5afety
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

photos="$work/photos"
orig="$work/orig"
mkdir -p "$photos" "$orig"
# Twelve photos from 1 byte past a block to a few hundred KiB; the bytes
# after the JPEG start marker are random.
sizes=(256 254 510 4096 33000 65536 100001 150000 199999 250000 300000 420000)
for i in "${!sizes[@]}"; do
    { printf '\xff\xd8\xff\xe0'; head -c $((sizes[i] - 4)) /dev/urandom; } >"$orig/p$i.jpg"
    cp "$orig/p$i.jpg" "$photos/p$i.jpg"
done
count=${#sizes[@]}

declare -A verified # .xxx files already checked, by inode, size and time
# Checks every photo; fixes nothing. Prints one line per lost photo.
check_all() { # what
    local i base ok key
    for ((i = 0; i < count; i++)); do
        base="$photos/p$i"
        ok=0
        if [ -f "$base.jpg" ] && cmp -s "$base.jpg" "$orig/p$i.jpg"; then
            ok=1
        fi
        if [ $ok -eq 0 ] && [ -f "$base.xxx" ]; then
            key=$(stat -c '%i %s %Y' "$base.xxx")
            if [ "${verified[$base]:-}" = "$key" ]; then
                ok=1
            elif echo "$pw" | "$cli" --password-stdin cat "$base.xxx" 2>/dev/null |
                cmp -s - "$orig/p$i.jpg"; then
                verified[$base]=$key
                ok=1
            fi
        fi
        if [ $ok -eq 0 ]; then
            fail "$1: photo p$i lost ($(ls -la "$photos" | grep -c "p$i\."), files: $(ls "$photos" | grep "^p$i\." | tr '\n' ' '))"
            # Put it back so one loss is reported once.
            rm -f "$base.jpg" "$base.xxx"
            cp "$orig/p$i.jpg" "$base.jpg"
        fi
    done
}

# When a kill came after the new file was in place but before the old one
# was deleted, both are complete; the user would delete one. Do that, so the
# photo takes part in the next runs.
settle() {
    local i
    for ((i = 0; i < count; i++)); do
        if [ -f "$photos/p$i.jpg" ] && [ -f "$photos/p$i.xxx" ]; then
            if [ $((RANDOM % 2)) -eq 0 ]; then rm -f "$photos/p$i.jpg"; else rm -f "$photos/p$i.xxx"; fi
            both=$((both + 1))
        fi
    done
    # Half-written files of killed runs are hidden names; they never count,
    # and the next run in the folder removes them.
}

# One run over the files of the kind there are most of; every other encrypt
# run seals.
picked=0
pick_command() {
    local plain enc
    picked=$((picked + 1))
    plain=$(find "$photos" -maxdepth 1 -name '*.jpg' | wc -l)
    enc=$(find "$photos" -maxdepth 1 -name '*.xxx' | wc -l)
    if [ "$plain" -ge "$enc" ]; then
        command=encrypt
        files=("$photos"/*.jpg)
        [ $((picked % 2)) -eq 0 ] && command="--sealed encrypt"
    else
        command=decrypt
        files=("$photos"/*.xxx)
    fi
}

# How long a whole run takes, to spread the kills over it.
pick_command
start=$(date +%s%N)
echo "$pw" | "$cli" --password-stdin $command "${files[@]}" >/dev/null 2>&1 ||
    fail "an undisturbed $command run failed"
run_ms=$((($(date +%s%N) - start) / 1000000 + 5))
check_all "undisturbed $command"
echo "one run takes about $run_ms ms"

# --- SIGKILL at random moments ------------------------------------------------
# Sleeps the given number of milliseconds.
sleep_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }

kills=0
finished=0
both=0
for ((round = 0; round < rounds_wanted; round++)); do
    pick_command
    echo "$pw" | "$cli" --password-stdin $command "${files[@]}" >/dev/null 2>&1 &
    pid=$!
    # Round r kills in the r-th slice of a run, at a random point within it.
    delay_ms=$(((round * run_ms + RANDOM % run_ms) / rounds_wanted))
    sleep_ms "$delay_ms"
    if kill -9 $pid 2>/dev/null; then
        wait $pid 2>/dev/null
        kills=$((kills + 1))
    else
        wait $pid 2>/dev/null
        finished=$((finished + 1))
    fi
    check_all "SIGKILL during $command after ${delay_ms} ms"
    settle
done
echo "SIGKILL: $rounds_wanted rounds, $kills kills, $finished runs finished first," \
    "$both times both forms complete"
# The earliest slices are far inside a run however fast the machine is.
[ $kills -gt 0 ] || fail "no run was ever killed"
# One more run tidies what the killed ones left half-written.
pick_command
echo "$pw" | "$cli" --password-stdin $command "${files[@]}" >/dev/null 2>&1 ||
    fail "the $command run after the kills failed"
check_all "$command after the kills"
settle
left=$(find "$photos" -name '.tessaryn-*' | wc -l)
[ "$left" -eq 0 ] || fail "$left temporary files of killed runs are still there"

# --- writes failing part-way: a small file-size limit ---------------------------
limited=0
for limit_kb in 1 8 64 100 200 300; do
    for repeat in 1 2; do
        pick_command
        out=$(echo "$pw" | (ulimit -f $limit_kb; "$cli" --password-stdin $command "${files[@]}") 2>&1)
        st=$?
        limited=$((limited + 1))
        # Files above the limit cannot succeed, so the run must say it failed.
        big=0
        for f in "${files[@]}"; do
            [ "$(stat -c %s "$f" 2>/dev/null || echo 0)" -gt $((limit_kb * 1024)) ] && big=1
        done
        if [ $big -eq 1 ] && [ $st -eq 0 ]; then
            fail "$command under a ${limit_kb} KiB limit reported success"
        fi
        check_all "$command under a ${limit_kb} KiB file-size limit"
        settle
    done
done
echo "file-size limit: $limited runs"

# --- the folder turning read-only mid-run (needs a user other than root) -------
runas=()
if [ "$(id -u)" -eq 0 ]; then
    if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1 &&
        setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
        runas=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
        chown -R nobody:nogroup "$photos" "$XDG_CONFIG_HOME"
        verified=()
    fi
fi
if [ "$(id -u)" -eq 0 ] && [ ${#runas[@]} -eq 0 ]; then
    echo "SKIP: read-only folder part: running as root and cannot switch to an unprivileged user"
elif ! "${runas[@]}" test -x "$cli"; then
    echo "SKIP: read-only folder part: the unprivileged user cannot run $cli"
else
    readonly_runs=0
    refused=0
    while [ $readonly_runs -lt 30 ]; do
        pick_command
        echo "$pw" | "${runas[@]}" "$cli" --password-stdin $command "${files[@]}" >/dev/null 2>&1 &
        pid=$!
        sleep_ms $(((readonly_runs * run_ms + RANDOM % run_ms) / 30))
        chmod a-w "$photos"
        wait $pid
        st=$?
        [ $st -ne 0 ] && refused=$((refused + 1))
        readonly_runs=$((readonly_runs + 1))
        check_all "$command with the folder turned read-only"
        # Nothing new may appear in a read-only folder.
        chmod u+w "$photos"
        settle
        [ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$photos"
    done
    echo "read-only folder: $readonly_runs runs, $refused reported a failure"
fi

# --- many files: groups put in place while the next files are read ------------
# More photos than one group of a run, so kills also land while a group is
# flushed and its sources removed in the background and the next files are
# in hand.
photos="$work/many"
orig="$work/many-orig"
mkdir -p "$photos" "$orig"
count=90
verified=()
for ((i = 0; i < count; i++)); do
    { printf '\xff\xd8\xff\xe0'; head -c $((300 + i * 97)) /dev/urandom; } >"$orig/p$i.jpg"
    cp "$orig/p$i.jpg" "$photos/p$i.jpg"
done
pick_command
start=$(date +%s%N)
echo "$pw" | "$cli" --password-stdin $command "${files[@]}" >/dev/null 2>&1 ||
    fail "an undisturbed $command run over $count files failed"
many_ms=$((($(date +%s%N) - start) / 1000000 + 5))
check_all "undisturbed $command over $count files"
many_rounds=24
many_kills=0
for ((round = 0; round < many_rounds; round++)); do
    pick_command
    echo "$pw" | "$cli" --password-stdin $command "${files[@]}" >/dev/null 2>&1 &
    pid=$!
    delay_ms=$(((round * many_ms + RANDOM % many_ms) / many_rounds))
    sleep_ms "$delay_ms"
    if kill -9 $pid 2>/dev/null; then
        many_kills=$((many_kills + 1))
    fi
    wait $pid 2>/dev/null
    check_all "SIGKILL during $command over $count files after ${delay_ms} ms"
    settle
done
kills=$((kills + many_kills))
echo "many files: $many_rounds rounds over $count photos, $many_kills kills"

echo "total: $kills SIGKILLs survived, $failures failures"
[ $failures -eq 0 ]
