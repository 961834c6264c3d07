#!/usr/bin/env bash
# The steps of journey.sh, run inside the X session it starts.
set -u
app=$TESSARYN_APP
out=$TESSARYN_OUT
work=$TESSARYN_WORK
prog="$work/prog"
pw=Journey2go
failures=0
step=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Waits until a command succeeds (at most 20 s).
wait_for() { # what command...
    local what=$1 i
    shift
    for ((i = 0; i < 100; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    fail "timed out waiting for $what"
    return 1
}
# A picture of a window (or "root": the screen), saved to a file.
snap() { import -window "$1" "$2" 2>/dev/null; }
# Whether two pictures are the same but for a few pixels (a blinking text
# cursor).
alike() { # picture picture
    local n
    n=$(compare -metric AE "$1" "$2" null: 2>&1) &&
        awk -v n="$n" 'BEGIN { exit !(n + 0 <= 50) }'
}
# Whether a window shows the same picture twice, half a second apart (longer
# than any step of the start animation): it has finished drawing. With a
# picture, the window must have changed from it first.
settled() { # window [picture]
    snap "$1" "$work/settle-a.png" || return 1
    [ -n "${2-}" ] && alike "$work/settle-a.png" "$2" && return 1
    sleep 0.5
    snap "$1" "$work/settle-b.png" && alike "$work/settle-a.png" "$work/settle-b.png"
}
# Keeps a window's picture for a later settled.
before() { # window
    snap "$1" "$work/before.png" && echo "$work/before.png"
}
shot() { # name
    step=$((step + 1))
    wait_for "the screen to settle for $1" settled root
    import -window root "$out/$(printf '%02d' $step)-$1.png"
}
# The window that has the keyboard: the window manager's active window, or
# without one the X input focus.
active() { xdotool getactivewindow 2>/dev/null || xdotool getwindowfocus 2>/dev/null; }
# Whether the window with the keyboard has exactly this title; with an id,
# it must be another window than that one.
is_active() { # title [id it must not be]
    local w
    w=$(active) && [ -n "$w" ] && [ "$w" != "${2-}" ] &&
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ]
}
# The newest visible window with exactly this title.
window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1; }
has_window() { [ -n "$(window "$1")" ]; }
# How many windows of the program are visible, its menus included.
program_windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
more_windows() { [ "$(program_windows)" -gt "$1" ]; }
no_window() { [ -z "$(window "$1")" ]; }
# Number of photos of a name pattern below the photo folder.
photos_are() { [ "$(find "$prog/photos" -name "$1" | wc -l)" = "$2" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }
# Gives a window the keyboard. Its activation may hand the keyboard on (the
# main window's first one to the quick start window).
give_focus() { # title
    local w
    wait_for "window '$1'" has_window "$1"
    w=$(window "$1")
    [ -n "$w" ] && xdotool windowfocus --sync "$w" 2>/dev/null
}
# Gives a window the keyboard and waits until it has it.
focus() { # title
    give_focus "$1"
    wait_for "window '$1' to have the keyboard" is_active "$1"
}
keys() { xdotool key --delay 60 "$@"; }

close_quick_start() {
    # The quick start window is open now on a first start; close it.
    if has_window 'Tessaryn Quick Start'; then
        # Its Close button sits at the middle of the lower edge.
        qs=$(window 'Tessaryn Quick Start')
        eval "$(xdotool getwindowgeometry --shell "$qs")"
        xdotool mousemove --window "$qs" $((WIDTH / 2)) $((HEIGHT - 21)) click 1
        wait_for "the quick start window to close" no_window 'Tessaryn Quick Start'
    fi
}

# Whether the program started last is still running.
running() { kill -0 "$pid" 2>/dev/null; }
start() {
    (cd "$prog" && TMPDIR="$work/tmp" exec "$app") >"$out/program-$1.log" 2>&1 &
    pid=$!
    # A program that ended before its window appeared (no X server to reach)
    # ends the journey at once: every later step would only time out.
    wait_for "the main window" main_window_or_end
    if ! running; then
        fail "the program ended at its start: $(head -c 300 "$out/program-$1.log")"
        exit 1
    fi
}
main_window_or_end() { has_window Tessaryn || ! running; }

# The X server may still be coming up.
wait_for "the X server" xdotool getdisplaygeometry

# --- first start -----------------------------------------------------------------
start first
shot first-start
# The program holds the password: no core file for it.
limits=$(grep 'Max core file size' /proc/$pid/limits 2>/dev/null | awk '{print $5, $6}')
[ "$limits" = "0 0" ] || fail "core file size limit of the program is '$limits', not 0"
# The quick start window opens when the main window is first activated;
# once it is closed, the password dialog has the keyboard.
give_focus Tessaryn
wait_for "the quick start window" has_window 'Tessaryn Quick Start'
wait_for "the quick start window to have the keyboard" is_active 'Tessaryn Quick Start'
close_quick_start
wait_for "the password dialog to have the keyboard" is_active 'Tessaryn Password'
# The password, typed twice.
xdotool type --delay 50 "$pw"
keys Tab
xdotool type --delay 50 "$pw"
shot password-typed
keys Return
wait_for "the password dialog to close" no_window 'Tessaryn Password'
shot password-accepted

# --- search the program folder, typed into the folder field ---------------------
focus Tessaryn
keys ctrl+s
focus 'Search Files'
# The folder field has the focus; the folder list follows what is typed.
keys ctrl+a
xdotool type --delay 20 "$prog"
keys Escape
shot search-window
# Start has no access key: click it. It sits at the left of the button row,
# 60 pixels above the window's lower edge.
sw=$(window 'Search Files')
eval "$(xdotool getwindowgeometry --shell "$sw")"
before=$(before "$sw")
xdotool mousemove --window "$sw" 47 $((HEIGHT - 60)) click 1
# The window changes as the search runs (the Start button, the status bar)
# and stays the same once it has ended with its count of files found.
wait_for "the search to end" settled "$sw" "$before"
shot search-done
focus 'Search Files'
# The results page lists the photos found; its tab is the second one at
# the top left.
xdotool mousemove --window "$sw" 154 11 click 1
shot search-results
keys alt+c
wait_for "the search window to close" no_window 'Search Files'

# --- Encrypt All ------------------------------------------------------------------
focus Tessaryn
keys ctrl+j
shot jpeg-list
main=$(window Tessaryn)
keys ctrl+e
# The question box is titled as the main window.
wait_for "the question to encrypt" is_active Tessaryn "$main"
shot encrypt-all-question
keys Return # Yes
wait_for "three encrypted photos" photos_are '*.xxx' 3
wait_for "no plain photos" photos_are '*.jp*g' 0
shot encrypted

# --- the XXX list, Enter to view --------------------------------------------------
focus Tessaryn
main=$(window Tessaryn)
before=$(before "$main")
keys ctrl+x Home
wait_for "the XXX list" settled "$main" "$before"
listed=$(before "$main")
keys Return
wait_for "the picture" settled "$main" "$listed"
shot picture-shown

# --- image options 1:8 and grayscale ----------------------------------------------
windows=$(program_windows)
keys alt+o
wait_for "the Options menu" more_windows "$windows"
keys i
focus 'Tessaryn Image Options'
shot image-options
keys End Tab Tab End
shot options-changed
keys Return
wait_for "the options dialog to close" no_window 'Tessaryn Image Options'
shot picture-1to8-gray
# The screen shows it: a colour photo before, a small gray one now (640 x 480
# at 1:8 is 80 x 60 around the middle of the screen; the corner beside it is
# background).
shot_file() { ls "$out"/*-"$1".png | tail -1; } # name
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt: | tail -1 | grep -o '([0-9,]*)' | tr -d '()'; }
IFS=, read -r r g b <<<"$(pixel "$(shot_file picture-shown)" 512 300)"
[ "$r" != "$g" ] || [ "$g" != "$b" ] || fail "the photo was not shown in colour ($r,$g,$b)"
IFS=, read -r r g b <<<"$(pixel "$(shot_file picture-1to8-gray)" 512 384)"
[ "$r" = "$g" ] && [ "$g" = "$b" ] && [ "$r" -gt 0 ] || fail "no gray picture in the middle ($r,$g,$b)"
IFS=, read -r r g b <<<"$(pixel "$(shot_file picture-1to8-gray)" 512 300)"
[ "$r$g$b" = 000 ] || fail "the picture at 1:8 is larger than 80 x 60 ($r,$g,$b above it)"
focus Tessaryn
keys Return # back to the list

# --- Decrypt All ------------------------------------------------------------------
focus Tessaryn
main=$(window Tessaryn)
keys ctrl+d
wait_for "the question to decrypt" is_active Tessaryn "$main"
keys Return # Yes
wait_for "three plain photos" photos_are '*.jp*g' 3
wait_for "no encrypted photos" photos_are '*.xxx' 0
shot decrypted
for f in sunset.jpg album/garden.jpg album/night.jpeg; do
    g=$f
    [ -f "$prog/photos/$g" ] || g="${f%.*}.jpg"
    cmp -s "$prog/photos/$g" "$work/orig/photos/$f" || fail "$f did not come back unchanged"
done

# --- close ------------------------------------------------------------------------
focus Tessaryn
keys alt+x
wait_for "the program to end" ended "$pid"
[ -f "$prog/data/jpg.dat" ] || fail "no data/jpg.dat after closing"
[ -f "$prog/data/xxx.dat" ] || fail "no data/xxx.dat after closing"
jpg_list=$(tr -d '\r' <"$prog/data/jpg.dat" | sort)
expected=$(find "$prog/photos" -name '*.jpg' | sort)
[ "$jpg_list" = "$expected" ] || fail "jpg.dat holds '$jpg_list', expected '$expected'"
[ ! -s "$prog/data/xxx.dat" ] || fail "xxx.dat is not empty: $(cat "$prog/data/xxx.dat")"
grep -q '"Open"\|Path' "$XDG_CONFIG_HOME/tessaryn/registry.reg" || fail "no folders in the settings"
cp "$prog/data/jpg.dat" "$work/jpg.dat.first"

# --- restart: the lists come back --------------------------------------------------
start second
focus 'Tessaryn Password'
keys Escape
wait_for "the password dialog to close" no_window 'Tessaryn Password'
# The main window's first activation opens the quick start window.
give_focus Tessaryn
wait_for "the quick start window" has_window 'Tessaryn Quick Start'
close_quick_start
# The next activation runs the start animation, which takes no input.
focus Tessaryn
main=$(window Tessaryn)
wait_for "the start animation to end" settled "$main"
before=$(before "$main")
keys ctrl+j
wait_for "the JPEG list" settled "$main" "$before"
shot restarted-jpeg-list
keys alt+x
wait_for "the program to end" ended "$pid"
# Closing writes the lists back from the list boxes: the same entries mean the
# restart had read them.
cmp -s "$prog/data/jpg.dat" "$work/jpg.dat.first" || fail "the JPEG list did not survive a restart"

# --- nothing secret left behind -----------------------------------------------------
if grep -rIl -- "$pw" "$XDG_CONFIG_HOME" "$prog/data" "$work/tmp" 2>/dev/null | grep -q .; then
    fail "the password was written to disk"
fi
[ -z "$(ls -A "$work/tmp")" ] || fail "files left in the temporary folder: $(ls -A "$work/tmp")"

echo "journey: $step screenshots, $failures failures"
[ $failures -eq 0 ]
