#!/usr/bin/env bash
# A user's first journey through the real program on an X server (Xvfb),
# driven from outside with xdotool keys and clicks: first start, password
# typed twice, search of a folder, Encrypt All, the XXX list, Enter to view,
# image options 1:8 and grayscale, Decrypt All, close, and a restart that
# finds the lists again. Screenshots of every step go to
# <build dir>/journey-output. Usage: journey.sh <build dir>
set -u
build=$(cd "$1" && pwd)
app="$build/src/app/tessaryn"
out="$build/journey-output"
rm -rf "$out"
mkdir -p "$out"
for tool in xvfb-run xdotool import; do
    if ! command -v $tool >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit 0
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset QT_QPA_PLATFORM
# The program's temporary folder is its own, to see what it leaves there.
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" TESSARYN_APP="$app"
export TESSARYN_OUT="$out"
export TESSARYN_WORK="$work"
mkdir -p "$XDG_CONFIG_HOME" "$work/tmp" "$work/prog/photos/album"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Three photos made by ImageMagick, one of them in a subfolder.
convert -size 320x240 gradient:red-blue "$work/prog/photos/sunset.jpg"
convert -size 200x300 plasma:fractal -seed 7 "$work/prog/photos/album/garden.jpg" 2>/dev/null ||
    convert -size 200x300 gradient:green-yellow "$work/prog/photos/album/garden.jpg"
convert -size 640x480 gradient:yellow-blue "$work/prog/photos/album/night.jpeg"
mkdir -p "$work/orig" && cp -r "$work/prog/photos" "$work/orig/"
# Other X servers may start on the same machine at the same moment: pick a
# display number of our own from the process id.
run_journey() {
    local display=$((200 + $$ % 500 + $1 * 7))
    while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    xvfb-run -n $display -s "-screen 0 1024x768x24" bash "$(dirname "$0")/journey/steps.sh" 2> >(grep -v "cleaning up" >&2)
}
run_journey 0
status=$?
# An X server that goes away under the program is a fault of the test
# machine, not of the program: try once more on a new server.
if [ $status -ne 0 ] && grep -qs "could not connect to display" "$out"/program-*.log; then
    echo "the X server could not be reached; running the journey once more"
    rm -rf "$out" "$work/config" "$work/tmp" "$work/prog/data"
    mkdir -p "$out" "$XDG_CONFIG_HOME" "$work/tmp"
    rm -rf "$work/prog/photos" && cp -r "$work/orig/photos" "$work/prog/"
    run_journey 1
    status=$?
fi
echo "screenshots in $out: $(ls "$out" | tr '\n' ' ')"
exit $status
