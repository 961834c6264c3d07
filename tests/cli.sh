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
grep -qF "ERROR: File $d/x.jpeg not successfully encrypted. Not deleted." "$work/err" || fail "refusal message"
grep -qF "ERROR: File $d/missing.jpg not successfully encrypted. Not deleted." "$work/err" || fail "missing file message"
[ -e "$d/y.xxx" ] && [ ! -e "$d/y.jpg" ] || fail "the good file of the batch was not encrypted"
[ "$(wc -l <"$work/out")" = 1 ] || fail "mixed batch: one line for the good file"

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
printf '%s\n' "$pw" | "$cli" --password-stdin encrypt "$d/real.jpg" >/dev/null
out=$(printf '%s\n' "$pw" | "$cli" --password-stdin info "$d/real.xxx"); st=$?
expect_status 0 $st "info on an encrypted picture"
grep -qP '\twidth 64\theight 48\tsize '"$size"'$' <<<"$out" || fail "encrypted info line: $out"
printf 'Wrong1pass\n' | "$cli" --password-stdin info "$d/real.xxx" >/dev/null 2>"$work/err"
expect_status 1 $? "info with the wrong password"
grep -q "ERROR: Either this file is not a valid JPEG image" "$work/err" || fail "info wrong password message"
"$cli" info "$d/nothing.jpg" >/dev/null 2>&1; expect_status 1 $? "info on a missing file"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all CLI checks passed"
