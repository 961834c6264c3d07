#!/usr/bin/env bash
# Installs into a scratch prefix (with a blank and a "#" in it) and checks
# the desktop integration: menu entry, MIME type, icon, and the launcher
# that starts the program from its program folder with absolute file names.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/my #prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

desktop="$prefix/share/applications/tessaryn.desktop"
[ -f "$desktop" ] || fail "no menu entry"
grep -qx 'MimeType=application/x-tessaryn-encrypted;image/jpeg;' "$desktop" || fail "MimeType"
grep -qx "Exec=\"$prefix/bin/tessaryn\" %F" "$desktop" || fail "Exec: $(grep ^Exec= "$desktop")"
grep -qx 'Icon=tessaryn' "$desktop" || fail "Icon"
if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
fi
[ -s "$prefix/share/icons/hicolor/scalable/apps/tessaryn.svg" ] || fail "svg icon"
[ -s "$prefix/share/icons/hicolor/256x256/apps/tessaryn.png" ] || fail "png icon"

mime="$prefix/share/mime/packages/tessaryn.xml"
[ -f "$mime" ] || fail "no MIME package"
if command -v update-mime-database >/dev/null; then
    update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || fail "MIME package rejected"
    grep -q 'application/x-tessaryn-encrypted:\*\.xxx' "$prefix/share/mime/globs2" || fail "glob"
fi

# The launcher: a stand-in program records its folder and arguments.
program_dir="$prefix/lib/tessaryn"
[ -d "$program_dir/help" ] || fail "help pages not installed"
[ -f "$program_dir/help/contents.html" ] || fail "contents page not installed"
[ -d "$program_dir/Skins" ] || fail "skins not installed"
cat > "$program_dir/tessaryn" <<'FAKE'
#!/bin/sh
pwd > "$RECORD"
for a in "$@"; do printf '%s\n' "$a" >> "$RECORD"; done
FAKE
chmod +x "$program_dir/tessaryn"
work="$scratch/some where"
mkdir -p "$work"
cd "$work"
export RECORD="$scratch/record"
# Through a symbolic link, as a PATH entry might be.
ln -s "$prefix/bin/tessaryn" "$scratch/linked"
"$scratch/linked" photo.jpg "/abs/x.xxx" "sub dir/a b.jpeg" '$(touch pwned).jpg'
mapfile -t got < "$RECORD"
[ "${got[0]}" = "$(cd "$program_dir" && pwd)" ] || fail "folder ${got[0]}"
[ "${got[1]}" = "$work/photo.jpg" ] || fail "arg 1 ${got[1]}"
[ "${got[2]}" = "/abs/x.xxx" ] || fail "arg 2 ${got[2]}"
[ "${got[3]}" = "$work/sub dir/a b.jpeg" ] || fail "arg 3 ${got[3]}"
[ "${got[4]}" = "$work/\$(touch pwned).jpg" ] || fail "arg 4 ${got[4]}"
[ "${#got[@]}" -eq 5 ] || fail "argument count ${#got[@]}"
[ ! -e "$work/pwned" ] && [ ! -e "$program_dir/pwned" ] || fail "an argument was run"

# A program folder the user cannot write: a per-user folder takes its place.
if [ "$(id -u)" -ne 0 ]; then
    chmod a-w "$program_dir"
    XDG_DATA_HOME="$scratch/data" "$prefix/bin/tessaryn" x.jpg
    chmod u+w "$program_dir"
    mapfile -t got < "$RECORD"
    [ "${got[0]}" = "$scratch/data/tessaryn" ] || fail "per-user folder ${got[0]}"
    [ -f "$scratch/data/tessaryn/help/contents.html" ] || fail "help not linked"
    [ -d "$scratch/data/tessaryn/Skins" ] || fail "skins not linked"
fi
echo "desktop integration OK"
