#!/usr/bin/env bash
# Fuzzes the image decoder's BMP and JPEG readers (compat/imgdecmp) with libFuzzer under
# AddressSanitizer (with leak checks) and UndefinedBehaviorSanitizer, SECONDS for each format.
#   tools/image-fuzz.sh [SECONDS]      default 60; not part of CI
# Builds with clang in build-fuzz/ (as tools/recog-fuzz.sh does); seeds the corpora with small
# pictures of every kind the readers take, and the damaged pictures of the decoder's tests.
set -euo pipefail
seconds=${1:-60}
. "$(dirname "${BASH_SOURCE[0]}")/fuzz-build.sh"
fuzz_build ORV_IMAGE_FUZZ imgdecmp_bmp_fuzz imgdecmp_jpeg_fuzz

mkdir -p "$build/image-fuzz-corpus/bmp" "$build/image-fuzz-corpus/jpeg"
PYTHONDONTWRITEBYTECODE=1 python3 - "$root/compat/imgdecmp/tests/fixtures" "$build/image-fuzz-corpus" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[1])
import make_fixtures as fx
out = sys.argv[2]

def bmp(bits, width, height, rows, header=40, compression=0, masks=b"", palette=b""):
    if header == 12:
        info = struct.pack("<IhhHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(rows), 2835, 2835,
                           len(palette) // 4, 0)
    offset = 14 + len(info) + len(masks) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + masks + palette + rows

def keep(name, data):
    with open(f"{out}/{name}", "wb") as f:
        f.write(data)

keep("bmp/mask-all-ones.bmp", fx.bmp_all_ones_mask())
keep("bmp/24-bit.bmp", bmp(24, 3, 2, b"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x00\x00\x00" * 2))
keep("bmp/24-bit-top-down.bmp", bmp(24, 1, -2, b"\x10\x20\x30\x00" * 2))
keep("bmp/8-bit-palette.bmp", bmp(8, 3, 2, b"\x00\x01\x02\x00\x02\x01\x00\x00",
                                  palette=b"\xff\x00\x00\x00\x00\xff\x00\x00\x00\x00\xff\x00"))
keep("bmp/4-bit.bmp", bmp(4, 4, 1, b"\x01\x23\x00\x00", palette=bytes(range(64))))
keep("bmp/1-bit-os2.bmp", bmp(1, 8, 1, b"\xa5\x00\x00\x00", header=12, palette=b"\x00\x00\x00\xff\xff\xff"))
keep("bmp/16-bit-565.bmp", bmp(16, 2, 2, b"\x1f\x00\xe0\x07" * 2, compression=3,
                               masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F)))
keep("bmp/32-bit-fields.bmp", bmp(32, 2, 2, b"\x00\x00\xff\x00" * 4, compression=3,
                                  masks=struct.pack("<III", 0x00FF0000, 0x0000FF00, 0x000000FF)))
jpeg = fx.jpeg_second_scan()
second = jpeg.index(b"\xff\xda", jpeg.index(b"\xff\xda") + 2)
keep("jpeg/second-scan.jpg", jpeg)
keep("jpeg/grey-8x8.jpg", jpeg[:second] + b"\xff\xd9")
PY

for format in bmp jpeg; do
  echo "image-fuzz: $format for $seconds s"
  "$build/compat/imgdecmp/imgdecmp_${format}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$build/imgdecmp-$format-" "$build/image-fuzz-corpus/$format"
done
