#!/usr/bin/env bash
# After a whole session with tessaryn-cli (encrypt, look at the picture,
# decrypt), and after a session in the window with the thumbnail view on
# (the encrypted photo shown as a thumbnail), nothing the program wrote or
# left behind holds the password, the keys as decimal text, or plain bytes of
# the photo while it was encrypted; and the running tool keeps itself out of
# core dumps.
# Usage: secrets.sh <build dir>
set -u
build=$(cd "$1" && pwd)
cli="$build/src/cli/tessaryn-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
export XDG_CONFIG_HOME="$work/config"
export TMPDIR="$work/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$TMPDIR" "$work/wd/photos"
cd "$work/wd"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

pw=Kw9zYvQx7uTm # keys 373, 408 and 365
keys=(373 408 365)
{ printf '\xff\xd8\xff\xe0'; head -c 300000 /dev/urandom; } >photos/p.jpg
cp photos/p.jpg "$work/original.jpg"

# Looks for the password, the keys as numbers of their own, and a piece of
# the photo (by default the one above) in every file below the given
# folders (the encrypted file and the user's own copy excepted).
original="$work/original.jpg"
search() { # what folder...
    local what=$1
    shift
    # Read in this shell (not a pipeline's subshell), so every hit counts.
    local hit
    while read -r hit; do fail "$what: $hit"; done < <(
        python3 - "$pw" "$original" "${keys[@]}" "$@" <<'PY'
import os, re, sys
pw, original = sys.argv[1].encode(), open(sys.argv[2], 'rb').read()
keys, folders = sys.argv[3:6], sys.argv[6:]
pieces = [original[i:i + 48] for i in (5000, 150000, 290000)]
for folder in folders:
    for root, dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            if name.endswith('.xxx') or path == sys.argv[2]:
                continue
            data = open(path, 'rb').read()
            if pw in data or pw.lower() in data.lower():
                print(f'{path} holds the password')
            for piece in pieces:
                if piece in data:
                    print(f'{path} holds plain picture bytes')
                    break
            for key in keys:
                if re.search(rb'(?<![0-9])' + key.encode() + rb'(?![0-9])', data):
                    print(f'{path} holds the number {key} (a key)')
PY
    )
}

echo "$pw" | "$cli" --password-stdin encrypt photos/p.jpg >/dev/null || fail "encrypt"
[ -f photos/p.xxx ] && [ ! -e photos/p.jpg ] || fail "encrypt left $(ls photos)"
echo "$pw" | "$cli" --password-stdin cat photos/p.xxx | cmp -s - "$work/original.jpg" ||
    fail "cat does not give the photo"
echo "$pw" | "$cli" --password-stdin info photos/p.xxx >/dev/null 2>&1
search "while encrypted" "$work/wd" "$XDG_CONFIG_HOME" "$TMPDIR"
[ -z "$(ls -A "$TMPDIR")" ] || fail "files left in the temporary folder: $(ls -A "$TMPDIR")"

echo "$pw" | "$cli" --password-stdin decrypt photos/p.xxx >/dev/null || fail "decrypt"
cmp -s photos/p.jpg "$work/original.jpg" || fail "decrypted photo differs"
rm -f photos/p.jpg
search "after decrypting" "$work/wd" "$XDG_CONFIG_HOME" "$TMPDIR"

# The same session with a sealed file: nothing left behind either, and the
# sealed file itself holds neither the password nor plain bytes of the photo.
cp "$work/original.jpg" photos/s.jpg
echo "$pw" | "$cli" --password-stdin --sealed encrypt photos/s.jpg >/dev/null || fail "sealed encrypt"
[ "$(head -c 8 photos/s.xxx | od -An -tx1 | tr -d ' \n')" = 5453595345414c1a ] ||
    fail "the sealed file does not begin with the sealed magic"
echo "$pw" | "$cli" --password-stdin cat photos/s.xxx | cmp -s - "$work/original.jpg" ||
    fail "cat does not give the sealed photo"
echo "$pw" | "$cli" --password-stdin info photos/s.xxx >/dev/null 2>&1
while read -r hit; do fail "sealed file: $hit"; done < <(
    python3 - "$pw" "$work/original.jpg" photos/s.xxx <<'PY'
import sys
pw, original, sealed = sys.argv[1].encode(), open(sys.argv[2], 'rb').read(), open(sys.argv[3], 'rb').read()
if pw in sealed or pw.lower() in sealed.lower():
    print('holds the password')
if any(original[i:i + 32] in sealed for i in range(0, len(original) - 32, 4096)):
    print('holds plain picture bytes')
PY
)
search "while sealed" "$work/wd" "$XDG_CONFIG_HOME" "$TMPDIR"
[ -z "$(ls -A "$TMPDIR")" ] || fail "files left in the temporary folder: $(ls -A "$TMPDIR")"
echo "$pw" | "$cli" --password-stdin decrypt photos/s.xxx >/dev/null || fail "sealed decrypt"
cmp -s photos/s.jpg "$work/original.jpg" || fail "opened sealed photo differs"
rm -f photos/s.jpg
search "after opening a sealed file" "$work/wd" "$XDG_CONFIG_HOME" "$TMPDIR"

# A session in the window: the password typed twice, the View menu's
# Thumbnails item ticked, the XXX list shown with the thumbnail of the
# encrypted photo, then Exit. The program's home, cache and temporary
# folders are its own here, to see what it leaves in them.
# A folder's entries with sizes and times, and the folder's own time (which
# a file made and removed again changes too).
listing() { stat -c '%Y %n' "$1" && ls -lA --time-style=+%s "$1"; }
window_session() {
    local gui=$work/gui
    mkdir -p "$gui/prog/data" "$gui/photos" "$gui/home" "$gui/config/tessaryn" "$gui/tmp"
    mkdir -m 700 "$gui/runtime"
    # A real photo, so a thumbnail is made of it; noise keeps it large.
    convert -size 900x700 xc:gray +noise Random -quality 95 "$gui/photos/w.jpg" 2>/dev/null || return 2
    cp "$gui/photos/w.jpg" "$work/window-original.jpg"
    echo "$pw" | "$cli" --password-stdin encrypt "$gui/photos/w.jpg" >/dev/null || return 1
    printf '%s\r\n' "$gui/photos/w.xxx" >"$gui/prog/data/xxx.dat"
    printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Brindlecove Software\\Tessaryn\\Options]\n"Quick Start"="0"\n' \
        >"$gui/config/tessaryn/registry.reg"
    listing "$gui/photos" >"$work/photos-before"
    cat >"$work/window-steps.sh" <<'STEPS'
set -u
unset QT_QPA_PLATFORM
app=$1 gui=$2 pw=$3 shot=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
wait_for() { # what command...
    local what=$1 i
    shift
    for ((i = 0; i < 150; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    fail "timed out waiting for $what"
    return 1
}
window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1; }
has_window() { [ -n "$(window "$1")" ]; }
no_window() { [ -z "$(window "$1")" ]; }
wait_for "the X server" xdotool getdisplaygeometry
(cd "$gui/prog" && HOME="$gui/home" XDG_CONFIG_HOME="$gui/config" XDG_CACHE_HOME="$gui/home/.cache" \
    XDG_RUNTIME_DIR="$gui/runtime" TMPDIR="$gui/tmp" exec "$app") >"$gui/program.log" 2>&1 &
pid=$!
wait_for "the main window" has_window Tessaryn || exit 1
wait_for "the password dialog" has_window 'Tessaryn Password'
xdotool windowfocus --sync "$(window 'Tessaryn Password')" 2>/dev/null
sleep 0.5
xdotool type --delay 50 "$pw"
xdotool key Tab
xdotool type --delay 50 "$pw"
xdotool key Return
wait_for "the password dialog to close" no_window 'Tessaryn Password'
xdotool windowfocus --sync "$(window Tessaryn)" 2>/dev/null
xdotool key --delay 200 alt+v t ctrl+x
wait_for "the Thumbnails item to be stored" \
    grep -q '"Thumbnails"="-1"' "$gui/config/tessaryn/registry.reg"
sleep 2 # the thumbnail is made in the background
import -window root "$shot" 2>/dev/null
xdotool key alt+x
for ((i = 0; i < 100; i++)); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && { fail "the program did not end"; kill $pid; }
wait $pid || fail "the program ended with status $?"
exit $failures
STEPS
    xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/window-steps.sh" "$app" "$gui" "$pw" \
        "$build/secrets-window-session.png" \
        2> >(grep -v "cleaning up" >&2)
}
app="$build/src/app/tessaryn"
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v convert >/dev/null &&
    [ -x "$app" ]; then
    window_session
    status=$?
    if [ $status -eq 2 ]; then
        echo "SKIP: ImageMagick could not make the photo for the window session"
    else
        [ $status -eq 0 ] || fail "the window session (log: $(head -c 500 "$work/gui/program.log"))"
        original="$work/window-original.jpg"
        search "after a window session with thumbnails" "$work/gui" "$TMPDIR"
        original="$work/original.jpg"
        listing "$work/gui/photos" | cmp -s - "$work/photos-before" ||
            fail "the photo folder changed: $(ls -a "$work/gui/photos")"
        [ -z "$(ls -A "$work/gui/home")" ] ||
            fail "files left in the home folder: $(find "$work/gui/home" | head)"
        [ -z "$(ls -A "$work/gui/tmp")" ] ||
            fail "files left in the temporary folder: $(ls -A "$work/gui/tmp")"
    fi
else
    echo "SKIP: the window session needs xvfb-run, xdotool, ImageMagick and $app"
fi

# The tool waiting for its password: no core file, not dumpable. A process
# that is not dumpable has its /proc files owned by root, which shows only
# when it runs as another user.
mkfifo "$work/fifo"
check_dumps() { # user-prefix...
    "$@" "$cli" --password-stdin cat "$work/wd/none.xxx" <"$work/fifo" >/dev/null 2>&1 &
    local pid=$!
    exec 3>"$work/fifo"
    # The tool waits for its password for as long as the pipe stays open:
    # look until it runs and has switched core files off (at its start), with
    # a generous cap for a loaded machine.
    local limits owner i
    for ((i = 0; i < 600; i++)); do
        limits=$(grep 'Max core file size' /proc/$pid/limits 2>/dev/null | awk '{print $5, $6}')
        [ "$(readlink /proc/$pid/exe 2>/dev/null)" = "$cli" ] && [ "$limits" = "0 0" ] && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    owner=$(stat -c %U /proc/$pid/status 2>/dev/null)
    exec 3>&-
    wait $pid
    [ "$limits" = "0 0" ] || fail "core file size limit is '$limits', not 0"
    echo "$owner"
}
check_dumps >/dev/null
if [ "$(id -u)" -eq 0 ] && setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null &&
    setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$cli"; then
    chmod 755 "$work/wd"
    chmod 666 "$work/fifo"
    owner=$(check_dumps setpriv --reuid=nobody --regid=nogroup --clear-groups)
    [ "$owner" = root ] || fail "the tool run by nobody is dumpable (its /proc files belong to '$owner')"
else
    echo "SKIP: dumpable check needs root and an unprivileged user"
fi

echo "secrets: $failures failures"
[ $failures -eq 0 ]
