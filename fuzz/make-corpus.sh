#!/usr/bin/env bash
# Makes the seed inputs of the fuzz targets under fuzz/corpus/<target>/:
# small JPEG pictures of every kind the viewer meets (made with ImageMagick),
# hive files and list files. Run again to remake them; the output is stable
# apart from the pictures' encoder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus
rm -rf "$out"
mkdir -p "$out"/{fuzz_jpeg,fuzz_decrypt,fuzz_hive,fuzz_listfile,fuzz_sealed,fuzz_exif}

# --- pictures ---------------------------------------------------------------
jpg=$out/fuzz_jpeg
convert -size 16x16 gradient:red-blue -quality 80 "$jpg/color-16.jpg"
convert -size 33x17 plasma:fractal -seed 1 -quality 60 "$jpg/odd-size.jpg" 2>/dev/null ||
    convert -size 33x17 gradient:green-yellow -quality 60 "$jpg/odd-size.jpg"
convert -size 24x24 gradient:white-black -colorspace Gray -quality 90 "$jpg/gray.jpg"
convert -size 32x16 gradient:red-green -interlace JPEG -quality 70 "$jpg/progressive.jpg"
convert -size 16x16 gradient:cyan-magenta -colorspace CMYK -quality 75 "$jpg/cmyk.jpg"
convert -size 20x12 gradient:blue-orange -sampling-factor 1x1 -quality 95 "$jpg/no-subsampling.jpg"
convert -size 40x8 gradient:red-blue -define jpeg:restart-interval=1 -quality 50 "$jpg/restarts.jpg"
convert -size 9x9 xc:white -quality 10 "$jpg/tiny.jpg"
# A cut-off picture and one with a damaged scan.
head -c 200 "$jpg/color-16.jpg" >"$jpg/truncated.jpg"
cp "$jpg/progressive.jpg" "$jpg/damaged.jpg"
printf '\x00\x01\x02\x03\xff\xd9' | dd of="$jpg/damaged.jpg" bs=1 seek=300 conv=notrunc status=none

# --- encrypted pictures: six key bytes (multiplier, addend, start, little
# endian), then the file enciphered in 255-byte blocks ------------------------
python3 - "$jpg" "$out/fuzz_decrypt" <<'PY'
import os, sys
src, dst = sys.argv[1], sys.argv[2]
def encipher(data, mul, add, start):
    out = bytearray()
    for at in range(0, len(data), 255):
        state = start
        for b in data[at:at + 255]:
            c = b ^ (state >> 8)
            state = ((state + c) * mul + add) & 0xffff
            out.append(c)
    return bytes(out)
keys = [(0, 0, 0), (0x3a1b, 0x5e7f, 0x1234), (52845, 22719, 1)]
for i, name in enumerate(sorted(os.listdir(src))):
    mul, add, start = keys[i % len(keys)]
    data = open(os.path.join(src, name), 'rb').read()
    head = bytes([mul & 255, mul >> 8, add & 255, add >> 8, start & 255, start >> 8])
    open(os.path.join(dst, name[:-4] + '.bin'), 'wb').write(head + encipher(data, mul, add, start))
PY

# --- pictures with an EXIF thumbnail (APP1 "Exif": a TIFF header, IFD0, and
# IFD1 naming the thumbnail by 0x0201 offset and 0x0202 length), in both byte
# orders, and with the damage a reader must survive ---------------------------
python3 - "$jpg" "$out/fuzz_exif" <<'PY'
import os, struct, sys
src, dst = sys.argv[1], sys.argv[2]
main = open(os.path.join(src, 'odd-size.jpg'), 'rb').read()
thumb = open(os.path.join(src, 'color-16.jpg'), 'rb').read()
def tiff(order, ifd0=8, next0=26, count1=3, offset=68, length=None, next1=0):
    e = '<' if order == b'II' else '>'
    length = len(thumb) if length is None else length
    t = order + struct.pack(e + 'HI', 42, ifd0)
    t += struct.pack(e + 'H', 1) + struct.pack(e + 'HHIHH', 0x0112, 3, 1, 1, 0) + struct.pack(e + 'I', next0)
    t += struct.pack(e + 'H', count1)
    t += struct.pack(e + 'HHIHH', 0x0103, 3, 1, 6, 0)
    t += struct.pack(e + 'HHII', 0x0201, 4, 1, offset)
    t += struct.pack(e + 'HHII', 0x0202, 4, 1, length)
    t += struct.pack(e + 'I', next1)
    assert len(t) == 68
    return t + thumb
def picture(block):
    body = b'Exif\0\0' + block
    return main[:2] + b'\xff\xe1' + struct.pack('>H', len(body) + 2) + body + main[2:]
seeds = {
    'little-endian.jpg': tiff(b'II'),
    'big-endian.jpg': tiff(b'MM'),
    'ifd1-loops-to-ifd0.jpg': tiff(b'II', next1=8),
    'ifd0-loops-to-itself.jpg': tiff(b'MM', next0=8),
    'offset-past-end.jpg': tiff(b'II', offset=5000),
    'length-past-end.jpg': tiff(b'MM', length=9000),
    'absurd-count.jpg': tiff(b'II', count1=0xFFFF),
}
for name, block in seeds.items():
    open(os.path.join(dst, name), 'wb').write(picture(block))
open(os.path.join(dst, 'plain.jpg'), 'wb').write(main)
PY

# --- sealed files (format version 1), made from libsodium's primitives ------
python3 "$here/sealed-seeds.py" "$out/fuzz_sealed" "$jpg/tiny.jpg" "$jpg/gray.jpg"

# --- hive files -------------------------------------------------------------
hive=$out/fuzz_hive
key='HKEY_CURRENT_USER\Software\Brindlecove Software\Tessaryn'
printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s\\Options]\r\n"Scale"="2"\r\n"Flag"="-1"\r\n"Short"=hex:41,42,43\r\n\r\n[%s\\Options\\Image]\r\n"PixelFormat"="0"\r\n' "$key" "$key" >"$hive/settings.reg"
printf 'REGEDIT4\n\n[%s\\Options]\n"Scale"=dword:00000003\n@="default"\n"Flag"=hex(2):2d,00,31,00,00,00\n' "$key" >"$hive/old-header.reg"
printf 'Windows Registry Editor Version 5.00\n\n[%s\\Options]\n"Short"=hex(3):00,01,02,03,04,05,06,07,08,09,\\\n  0a,0b,0c\n"Quoted"="a \\"b\\" \\\\ c"\n; a comment\n[%s\\Path]\n"Open"="%%systemroot%%/home/user/Pictures"\n' "$key" "$key" >"$hive/continued.reg"
printf '\xef\xbb\xbfWindows Registry Editor Version 5.00\n[HKEY_CURRENT_USER]\n[%s\\Options]\n"Scale"=""\n"Flag"="yes"\n' "$key" >"$hive/bom-and-empty.reg"
printf 'Windows Registry Editor Version 5.00\n[%s\\Options\n"Scale"="1"\n' "$key" >"$hive/broken.reg"

# --- list files -------------------------------------------------------------
list=$out/fuzz_listfile
printf '/home/user/Pictures/a.jpg\r\n/home/user/Pictures/b c.jpeg\r\n' >"$list/crlf.dat"
printf '/p/one.xxx\n/p/two.xxx\r/p/three.xxx' >"$list/mixed-ends.dat"
printf '/p/caf\xc3\xa9.jpg\r\n/p/\xff\xfe raw.jpg\r\n/p/\xe2\x82.jpg\r\n' >"$list/eight-bit.dat"
printf '/p/before.jpg\r\n/p/af\x00ter.jpg\r\n' >"$list/nul.dat"
printf '\r\n\r\n\n/p/x.jpg\r\n\r\n' >"$list/empty-lines.dat"
echo "corpus made in $out"
