#!/usr/bin/env bash
# End-to-end checks of tessaryn-cli: files on disk, exit codes, messages.
# Usage: cli.sh <build dir>
set -u
build=$(cd "$1" && pwd)
cli="$build/src/cli/tessaryn-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_status() { # expected actual what
    [ "$1" = "$2" ] || fail "$3: exit status $2, expected $1"
}

# The cipher written out independently: 255-byte blocks, the state restarting
# at the start value in each block; keys are the byte sums of the three parts
# of the password.
cat >"$work/oracle.py" <<'EOF'
import sys
def keys(pw):
    n = len(pw); k = n // 3
    return sum(pw[:k]) & 0xFFFF, sum(pw[k:2*k]) & 0xFFFF, sum(pw[2*k:]) & 0xFFFF
def cipher(data, pw, encrypt):
    m, a, s0 = keys(pw)
    out = bytearray()
    for b in range(0, len(data), 255):
        s = s0
        for x in data[b:b+255]:
            y = x ^ (s >> 8)
            c = y if encrypt else x
            out.append(y)
            s = ((s + c) * m + a) & 0xFFFF
    return bytes(out)
mode, pw, src, dst = sys.argv[1], sys.argv[2].encode(), sys.argv[3], sys.argv[4]
open(dst, "wb").write(cipher(open(src, "rb").read(), pw, mode == "enc"))
EOF
oracle() { python3 "$work/oracle.py" "$@"; }

# A file that starts like a JPEG, of the given size.
make_jpeg() { # path size
    { printf '\xff\xd8\xff\xe0'; head -c $(($2 - 4)) /dev/urandom; } >"$1"
}

pw=Secret42pass
d="$work/pics"
mkdir -p "$d"

# --help
out=$("$cli" --help); st=$?
expect_status 0 $st "--help"
grep -q "Usage: tessaryn-cli" <<<"$out" || fail "--help text"
"$cli" frobnicate x >/dev/null 2>"$work/err"; expect_status 2 $? "unknown command"
grep -q "ERROR: Unknown command frobnicate" "$work/err" || fail "unknown command message"
"$cli" encrypt >/dev/null 2>&1; expect_status 2 $? "no files"

# Encrypt two files, one with an awkward name; bytes as the cipher says.
odd=$'odd \'name\" with\nnewline.JPEG'
make_jpeg "$d/a.jpg" 70000
make_jpeg "$d/$odd" 300
cp "$d/a.jpg" "$work/a.orig"; cp "$d/$odd" "$work/odd.orig"
out=$(printf '%s\n' "$pw" | "$cli" --password-stdin encrypt "$d/a.jpg" "$d/$odd" 2>"$work/err"); st=$?
expect_status 0 $st "encrypt"
[ -s "$work/err" ] && fail "encrypt wrote errors: $(cat "$work/err")"
[ "$(grep -c '^encrypted ' <<<"$out")" = 2 ] || fail "encrypt: one line per file expected: $out"
[ -e "$d/a.jpg" ] && fail "encrypt kept the plain file"
oracle enc "$pw" "$work/a.orig" "$work/a.expected"
cmp -s "$d/a.xxx" "$work/a.expected" || fail "encrypted bytes differ from the cipher"
oddx=$'odd \'name\" with\nnewline.xxx'
oracle enc "$pw" "$work/odd.orig" "$work/odd.expected"
cmp -s "$d/$oddx" "$work/odd.expected" || fail "awkward name not encrypted"
grep -q "$pw" <<<"$out" && fail "password printed"

# cat: plain bytes to stdout, nothing plain on disk.
before=$(ls -A "$d" | sort)
printf '%s\n' "$pw" | "$cli" --password-stdin cat "$d/a.xxx" >"$work/cat.out"; st=$?
expect_status 0 $st "cat"
cmp -s "$work/cat.out" "$work/a.orig" || fail "cat gives other bytes"
[ "$(ls -A "$d" | sort)" = "$before" ] || fail "cat changed the folder"

# Wrong password: refused, the encrypted file stays, nothing new.
printf 'Wrong1pass\n' | "$cli" --password-stdin decrypt "$d/a.xxx" >/dev/null 2>"$work/err"; st=$?
expect_status 1 $st "wrong password decrypt"
grep -qF "ERROR: File $d/a.xxx not successfully decrypted. Not deleted." "$work/err" ||
    fail "wrong password message: $(cat "$work/err")"
cmp -s "$d/a.xxx" "$work/a.expected" || fail "wrong password changed the encrypted file"
[ -e "$d/a.jpg" ] && fail "wrong password left a .jpg"
printf 'Wrong1pass\n' | "$cli" --password-stdin cat "$d/a.xxx" >"$work/cat.out" 2>/dev/null
expect_status 1 $? "cat with wrong password"
[ -s "$work/cat.out" ] && fail "cat with wrong password wrote bytes"

# Passwords against the rule.
for bad in abc 'has space1' 1234567890123456789012345; do
    printf '%s\n' "$bad" | "$cli" --password-stdin decrypt "$d/a.xxx" >/dev/null 2>"$work/err"
    expect_status 2 $? "bad password '$bad'"
    grep -q "ERROR: Invalid password. Must be a minimum of 6" "$work/err" || fail "bad password message"
done
"$cli" --password-stdin decrypt "$d/a.xxx" </dev/null >/dev/null 2>&1
expect_status 2 $? "empty standard input"
if command -v setsid >/dev/null; then
    setsid -w "$cli" decrypt "$d/a.xxx" </dev/null >/dev/null 2>"$work/err"
    expect_status 2 $? "no terminal"
    grep -q "use --password-stdin" "$work/err" || fail "no terminal message"
fi

# Decrypt back: original bytes under .jpg, the encrypted file gone.
printf '%s\n' "$pw" | "$cli" --password-stdin decrypt "$d/a.xxx" >/dev/null; st=$?
expect_status 0 $st "decrypt"
cmp -s "$d/a.jpg" "$work/a.orig" || fail "decrypt gives other bytes"
[ -e "$d/a.xxx" ] && fail "decrypt kept the encrypted file"

# An existing target is never replaced; a missing file fails; others go on.
make_jpeg "$d/x.jpeg" 1000
echo "older" >"$d/x.xxx"
cp "$d/x.jpeg" "$work/x.orig"
make_jpeg "$d/y.jpg" 2000
printf '%s\n' "$pw" | "$cli" --password-stdin encrypt "$d/x.jpeg" "$d/missing.jpg" "$d/y.jpg" \
    >"$work/out" 2>"$work/err"; st=$?
expect_status 1 $st "mixed batch"
[ "$(cat "$d/x.xxx")" = older ] || fail "existing target replaced"
cmp -s "$d/x.jpeg" "$work/x.orig" || fail "refused source changed"
grep -qF "ERROR: File $d/x.jpeg not successfully encrypted. Not deleted. Reason: $d/x.xxx already exists" \
    "$work/err" || fail "refusal message: $(cat "$work/err")"
grep -qF "ERROR: File $d/missing.jpg not successfully encrypted. Not deleted. Reason: No such file or directory" \
    "$work/err" || fail "missing file message: $(cat "$work/err")"
[ -e "$d/y.xxx" ] && [ ! -e "$d/y.jpg" ] || fail "the good file of the batch was not encrypted"
[ "$(wc -l <"$work/out")" = 1 ] || fail "mixed batch: one line for the good file"

# Only JPEG files are encrypted: anything else could not be decrypted again.
printf notes >"$d/n.jpg"
printf '%s\n' "$pw" | "$cli" --password-stdin encrypt "$d/n.jpg" >/dev/null 2>"$work/err"
expect_status 1 $? "encrypt a file that is not a JPEG"
[ "$(cat "$d/n.jpg")" = notes ] || fail "a file that is not a JPEG was changed or deleted"
[ -e "$d/n.xxx" ] && fail "a file that is not a JPEG was encrypted"
grep -qF "ERROR: File $d/n.jpg not successfully encrypted. Not deleted. Reason: it is not a JPEG file" \
    "$work/err" || fail "not a JPEG message: $(cat "$work/err")"
rm -f "$d/n.jpg"

# An encrypted file made earlier from a file that was not a JPEG: cat gets
# its bytes back on request; nothing else drops the check.
printf 'notes from before' >"$work/old.txt"
oracle enc "$pw" "$work/old.txt" "$d/old.xxx"
printf '%s\n' "$pw" | "$cli" --password-stdin cat "$d/old.xxx" >"$work/old.out" 2>/dev/null
expect_status 1 $? "cat of a non-JPEG file with the check"
printf '%s\n' "$pw" | "$cli" --password-stdin --no-jpeg-check cat "$d/old.xxx" >"$work/old.out"
expect_status 0 $? "cat --no-jpeg-check"
cmp -s "$work/old.out" "$work/old.txt" || fail "cat --no-jpeg-check gives other bytes"
printf '%s\n' "$pw" | "$cli" --password-stdin --no-jpeg-check decrypt "$d/old.xxx" >/dev/null 2>&1
expect_status 2 $? "--no-jpeg-check with decrypt"
[ -e "$d/old.xxx" ] && [ ! -e "$d/old.jpg" ] || fail "--no-jpeg-check with decrypt touched files"
"$cli" --help | grep -q -- "--no-jpeg-check  with cat only" || fail "--help lacks --no-jpeg-check"
rm -f "$d/old.xxx"

# A symbolic link is refused, naming the photo it points to; a FIFO is
# refused at once.
make_jpeg "$d/real.jpeg" 900
ln -s "$d/real.jpeg" "$d/link.jpg"
mkfifo "$d/fifo.jpg"
printf '%s\n' "$pw" | timeout 120 "$cli" --password-stdin encrypt "$d/link.jpg" "$d/fifo.jpg" \
    >/dev/null 2>"$work/err"
expect_status 1 $? "encrypt a link and a FIFO"
grep -qF "ERROR: File $d/link.jpg not successfully encrypted. Not deleted. Reason: it is a symbolic link to $d/real.jpeg" \
    "$work/err" || fail "link message: $(cat "$work/err")"
grep -qF "ERROR: File $d/fifo.jpg not successfully encrypted. Not deleted. Reason: it is not a regular file" \
    "$work/err" || fail "FIFO message: $(cat "$work/err")"
[ -L "$d/link.jpg" ] && [ -f "$d/real.jpeg" ] && [ ! -e "$d/link.xxx" ] || fail "link or photo changed"
timeout 120 "$cli" info "$d/fifo.jpg" </dev/null >/dev/null 2>&1
expect_status 1 $? "info on a FIFO"
rm -f "$d/link.jpg" "$d/fifo.jpg" "$d/real.jpeg"

# Names are bytes: one that is not UTF-8, and one of 251 bytes.
for stem in $'caf\xe9 \xfe' "$(printf 'n%.0s' $(seq 247))"; do
    make_jpeg "$d/$stem.jpg" 500
    printf '%s\n' "$pw" | "$cli" --password-stdin encrypt "$d/$stem.jpg" >"$work/out" 2>"$work/err"
    expect_status 0 $? "encrypt an awkward name"
    [ -f "$d/$stem.xxx" ] && [ ! -e "$d/$stem.jpg" ] || fail "awkward name not encrypted: $(cat "$work/err")"
    LC_ALL=C grep -qF "$d/$stem.xxx" "$work/out" || fail "awkward name not kept in the output"
    printf '%s\n' "$pw" | "$cli" --password-stdin decrypt "$d/$stem.xxx" >/dev/null 2>&1
    expect_status 0 $? "decrypt an awkward name"
    [ -f "$d/$stem.jpg" ] || fail "awkward name not decrypted"
    rm -f "$d/$stem.jpg"
done

# The password is one line of bounded length.
timeout 120 "$cli" --password-stdin decrypt "$d/none.xxx" </dev/zero >/dev/null 2>"$work/err"
expect_status 2 $? "endless password line"
grep -q "ERROR: The password line is longer than" "$work/err" || fail "endless line message"

# Ctrl-C at the password prompt gives the terminal its echo back.
cat >"$work/ctrlc.py" <<'EOF'
import fcntl, os, select, sys, termios, time
master, slave = os.openpty()
pid = os.fork()
if pid == 0:
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    for fd in (0, 1, 2):
        os.dup2(slave, fd)
    os.execv(sys.argv[1], [sys.argv[1], "decrypt", sys.argv[2]])
seen = b""
deadline = time.monotonic() + 120
while b"Enter Password: " not in seen:
    ready, _, _ = select.select([master], [], [], max(0.0, deadline - time.monotonic()))
    if not ready:
        sys.exit("no password prompt")
    seen += os.read(master, 1024)
os.write(master, b"\x03")
_, status = os.waitpid(pid, 0)
echo = termios.tcgetattr(slave)[3] & termios.ECHO
print("echo" if echo else "no echo", os.WTERMSIG(status) if os.WIFSIGNALED(status) else "exit")
EOF
out=$(python3 "$work/ctrlc.py" "$cli" "$d/none.xxx")
[ "$out" = "echo 2" ] || fail "Ctrl-C at the password prompt: $out (expected the echo back and SIGINT)"

# A read-only photo in a writable folder is encrypted by its owner, and the
# encrypted file gets its mode. File modes do not bind root: run as nobody.
ro="$work/readonly"
mkdir -p "$ro"
make_jpeg "$ro/r.jpg" 800
chmod 444 "$ro/r.jpg"
runas=()
if [ "$(id -u)" -eq 0 ] && setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
    runas=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    chmod 755 "$work"
    chown -R nobody:nogroup "$ro"
fi
if [ "$(id -u)" -eq 0 ] && { [ ${#runas[@]} -eq 0 ] || ! "${runas[@]}" test -x "$cli"; }; then
    echo "SKIP: read-only photo: running as root and cannot run the tool as another user"
else
    printf '%s\n' "$pw" | "${runas[@]}" "$cli" --password-stdin encrypt "$ro/r.jpg" >/dev/null 2>"$work/err"
    expect_status 0 $? "encrypt a read-only photo: $(cat "$work/err")"
    [ -f "$ro/r.xxx" ] && [ ! -e "$ro/r.jpg" ] || fail "read-only photo not encrypted"
    [ "$(stat -c %a "$ro/r.xxx")" = 444 ] || fail "encrypted read-only photo has mode $(stat -c %a "$ro/r.xxx")"
fi
chmod 700 "$work"

# A full disk (file size limit): the source stays, no target, no leftovers.
f="$work/full"
mkdir -p "$f"
make_jpeg "$f/big.jpg" 400000
cp "$f/big.jpg" "$work/big.orig"
(ulimit -f 64; printf '%s\n' "$pw" | "$cli" --password-stdin encrypt "$f/big.jpg" >/dev/null 2>"$work/err"); st=$?
expect_status 1 $st "full disk"
cmp -s "$f/big.jpg" "$work/big.orig" || fail "full disk: source changed"
[ "$(ls -A "$f")" = big.jpg ] || fail "full disk left files: $(ls -A "$f")"
grep -q "not successfully encrypted" "$work/err" || fail "full disk message"

# info: width and height of a plain and of an encrypted picture.
convert -size 64x48 xc:red "$d/real.jpg" || fail "could not make a picture"
out=$("$cli" info "$d/real.jpg" </dev/null); st=$?
expect_status 0 $st "info"
size=$(stat -c %s "$d/real.jpg")
[ "$out" = "$d/real.jpg"$'\twidth 64\theight 48\tsize '"$size" ] || fail "info line: $out"
"$cli" info "$d/real.jpg" </dev/null >/dev/full 2>"$work/err"
expect_status 1 $? "info to a full disk"
grep -q "ERROR: Cannot write to standard output" "$work/err" || fail "full standard output not reported"
printf '%s\n' "$pw" | "$cli" --password-stdin encrypt "$d/real.jpg" >/dev/null
out=$(printf '%s\n' "$pw" | "$cli" --password-stdin info "$d/real.xxx"); st=$?
expect_status 0 $st "info on an encrypted picture"
grep -qP '\twidth 64\theight 48\tsize '"$size"'$' <<<"$out" || fail "encrypted info line: $out"
printf 'Wrong1pass\n' | "$cli" --password-stdin info "$d/real.xxx" >/dev/null 2>"$work/err"
expect_status 1 $? "info with the wrong password"
grep -q "ERROR: Either this file is not a valid JPEG image" "$work/err" || fail "info wrong password message"
"$cli" info "$d/nothing.jpg" >/dev/null 2>&1; expect_status 1 $? "info on a missing file"

# Sealed files: encrypt --sealed seals; decrypt, cat and info read them; a
# changed byte or another password fails with its reason and nothing is
# written or deleted; a file sealed by a second writer made from libsodium's
# primitives alone (fuzz/sealed-seeds.py) reads too.
make_jpeg "$d/s.jpg" 150000
cp "$d/s.jpg" "$work/s.orig"
printf '%s\n' "$pw" | "$cli" --password-stdin --sealed encrypt "$d/s.jpg" >/dev/null
expect_status 0 $? "encrypt --sealed"
[ "$(head -c 8 "$d/s.xxx" | od -An -tx1 | tr -d ' \n')" = 5453595345414c1a ] ||
    fail "encrypt --sealed did not write the sealed magic"
[ "$(stat -c %s "$d/s.xxx")" = $((80 + 150000 + 3 * 17)) ] || fail "sealed file size"
printf '%s\n' "$pw" | "$cli" --password-stdin cat "$d/s.xxx" | cmp -s - "$work/s.orig" ||
    fail "cat of a sealed file"
printf 'Wrong1pass\n' | "$cli" --password-stdin decrypt "$d/s.xxx" >/dev/null 2>"$work/err"
expect_status 1 $? "sealed decrypt with another password"
grep -q "not successfully decrypted. Not deleted. Reason: it was sealed with another password" \
    "$work/err" || fail "sealed wrong password message: $(cat "$work/err")"
cp "$d/s.xxx" "$d/t.xxx"
python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[100000] ^= 1; open(sys.argv[1], "wb").write(b)' "$d/t.xxx"
cp "$d/t.xxx" "$work/t.damaged"
printf '%s\n' "$pw" | "$cli" --password-stdin decrypt "$d/t.xxx" >/dev/null 2>"$work/err"
expect_status 1 $? "decrypt of a damaged sealed file"
grep -q "Reason: the sealed file is damaged" "$work/err" || fail "damaged message: $(cat "$work/err")"
cmp -s "$d/t.xxx" "$work/t.damaged" && [ ! -e "$d/t.jpg" ] ||
    fail "a damaged sealed file was changed or left a .jpg"
printf '%s\n' "$pw" | "$cli" --password-stdin cat "$d/t.xxx" >"$work/t.out" 2>/dev/null
expect_status 1 $? "cat of a damaged sealed file"
[ -s "$work/t.out" ] && fail "cat of a damaged sealed file wrote bytes"
printf '%s\n' "$pw" | "$cli" --password-stdin decrypt "$d/s.xxx" >/dev/null
expect_status 0 $? "decrypt of a sealed file"
cmp -s "$d/s.jpg" "$work/s.orig" && [ ! -e "$d/s.xxx" ] || fail "sealed file not decrypted"
printf '%s\n' "$pw" | "$cli" --password-stdin --sealed decrypt "$d/s.jpg" >/dev/null 2>&1
expect_status 2 $? "--sealed with decrypt"
"$cli" --help | grep -q -- "--sealed         with encrypt only" || fail "--help lacks --sealed"
source_dir=$(cd "$(dirname "$0")/.." && pwd)
python3 "$source_dir/fuzz/sealed-seeds.py" "$work/seeds" "$work/s.orig"
printf 'Secret123\n' | "$cli" --password-stdin cat "$work/seeds/picture-0.xxx" |
    cmp -s - "$work/s.orig" || fail "a file of the second writer does not read"
rm -f "$d/s.jpg" "$d/t.xxx"

# thumb: a small JPEG on standard output, made in memory: nothing new on
# disk, not even in the desktop's thumbnail cache; never to a terminal.
th="$work/thumbs"
mkdir -p "$th" "$work/cache"
convert -size 640x480 xc:red "$th/t.jpg" || fail "could not make a picture"
before=$(ls -A "$th" | sort)
XDG_CACHE_HOME="$work/cache" "$cli" thumb "$th/t.jpg" --size 100 </dev/null >"$work/t.thumb" 2>"$work/err"
expect_status 0 $? "thumb: $(cat "$work/err")"
[ "$(head -c 3 "$work/t.thumb" | od -An -tx1 | tr -d ' \n')" = ffd8ff ] || fail "thumb is not a JPEG"
[ "$(identify -format '%w %h' "$work/t.thumb")" = "100 75" ] || fail "thumb size: $(identify "$work/t.thumb")"
[ "$(ls -A "$th" | sort)" = "$before" ] || fail "thumb changed the folder: $(ls -A "$th")"
"$cli" thumb "$th/t.jpg" </dev/null | identify -format '%w %h' - | grep -qx "256 192" ||
    fail "thumb default size"
printf '%s\n' "$pw" | "$cli" --password-stdin encrypt "$th/t.jpg" >/dev/null
before=$(ls -A "$th" | sort)
printf '%s\n' "$pw" | XDG_CACHE_HOME="$work/cache" "$cli" --password-stdin thumb --size=64 "$th/t.xxx" \
    >"$work/x.thumb" 2>"$work/err"
expect_status 0 $? "thumb of an encrypted picture: $(cat "$work/err")"
[ "$(identify -format '%w %h' "$work/x.thumb")" = "64 48" ] || fail "encrypted thumb size"
[ "$(ls -A "$th" | sort)" = "$before" ] || fail "thumb changed the folder: $(ls -A "$th")"
[ -z "$(ls -A "$work/cache")" ] || fail "thumb wrote to the cache folder: $(ls -A "$work/cache")"
printf 'Wrong1pass\n' | "$cli" --password-stdin thumb "$th/t.xxx" >"$work/x.thumb" 2>"$work/err"
expect_status 1 $? "thumb with the wrong password"
grep -qF "ERROR: File $th/t.xxx not successfully decrypted. Reason: it does not decrypt to a JPEG picture with this password" \
    "$work/err" || fail "thumb wrong password message: $(cat "$work/err")"
[ -s "$work/x.thumb" ] && fail "thumb with the wrong password wrote bytes"
"$cli" thumb "$th/none.jpg" >"$work/x.thumb" 2>"$work/err"
expect_status 1 $? "thumb of a missing file"
grep -qF "ERROR: Cannot make a thumbnail of $th/none.jpg Reason: it does not exist" "$work/err" ||
    fail "thumb missing message: $(cat "$work/err")"
convert -size 20x20 xc:blue "$th/real.jpg"
ln -s "$th/real.jpg" "$th/link.jpg"
mkfifo "$th/fifo.jpg"
"$cli" thumb "$th/link.jpg" >"$work/x.thumb" 2>"$work/err"
expect_status 1 $? "thumb of a link"
grep -q "Reason: it is a symbolic link" "$work/err" || fail "thumb link message: $(cat "$work/err")"
timeout 120 "$cli" thumb "$th/fifo.jpg" >"$work/x.thumb" 2>"$work/err"
expect_status 1 $? "thumb of a FIFO"
grep -q "Reason: it is not a regular file" "$work/err" || fail "thumb FIFO message: $(cat "$work/err")"
for bad in 0 4097 ten -5; do
    "$cli" thumb "$th/real.jpg" --size "$bad" >/dev/null 2>"$work/err"
    expect_status 2 $? "thumb --size $bad"
    grep -q "ERROR: The thumbnail size must be 1 to 4096 pixels" "$work/err" || fail "--size $bad message"
done
"$cli" thumb "$th/real.jpg" --size >/dev/null 2>&1; expect_status 2 $? "--size without a number"
"$cli" info "$th/real.jpg" --size 10 >/dev/null 2>&1; expect_status 2 $? "--size with info"
"$cli" thumb "$th/real.jpg" "$th/real.jpg" >/dev/null 2>&1; expect_status 2 $? "thumb of two files"
cat >"$work/tty.py" <<'EOF'
import os, subprocess, sys
master, slave = os.openpty()
p = subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE)
os.close(slave)
print(p.returncode, p.stderr.decode().strip())
EOF
out=$(python3 "$work/tty.py" "$cli" thumb "$th/real.jpg")
[ "$out" = "2 ERROR: Standard output is a terminal; redirect the thumbnail to a file or a program." ] ||
    fail "thumb to a terminal: $out"
"$cli" --help | grep -q -- "thumb FILE       write a JPEG thumbnail" || fail "--help lacks thumb"
rm -rf "$th"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all CLI checks passed"
