#!/usr/bin/env bash
# Fuzzes dockwyn's reply parser (the bytes a handheld sends back) and the cards' item lists its listings
# fill, with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
#   tools/dockwyn-fuzz.sh [SECONDS] [LIBFUZZER OPTIONS...]      default 60 seconds; not part of CI
# Inputs go up to 1 MB (a card's listing of thousands of tracks) and a run that takes more than 1024 MB
# or 10 s for one input is a finding; options given take the place of these. Builds with clang in
# build-fuzz/, seeds the corpus with the damaged replies kept beside the tests and a listing of 5,000
# tracks on two cards.
set -euo pipefail
seconds=${1:-60}
shift || true
. "$(dirname "${BASH_SOURCE[0]}")/fuzz-build.sh"
fuzz_build ORV_DOCKWYN_FUZZ dockwyn_reply_fuzz

corpus="$build/dockwyn-fuzz-corpus"
mkdir -p "$corpus"
# Each seed starts with the byte that chooses the reads (here 5 bytes a read; 0xC0 and above: the device's).
for f in "$root"/dockwyn/tests/replies/*.bin; do
  { printf '\004'; cat "$f"; } >"$corpus/$(basename "$f")"
done
python3 - "$corpus/long-listing.bin" <<'PY'
import struct, sys
def framed(word, body):
    return word + struct.pack('>H', len(word) + 2 + len(body)) + body
cards = b''.join(struct.pack('>HIIH', i, 0, 64000000, 7) + b'Card %02d' % i for i in (1, 2))
out = bytearray(b'\xc0') + b'Tolvanexor for Palm 1.0~' + framed(b'StorageList', cards)
for card in (1, 2):
    out += b'ItemList~'
    for n in range(2500):
        name = b'Track %05d - Some Artist.mp3' % n
        title = b'Track %05d' % n
        out += framed(b'i', struct.pack('>HII', card, 3000000 + n, 1) + struct.pack('>H', len(name)) + name +
                      struct.pack('>H', len(title)) + title)
    out += framed(b'i', struct.pack('>HIIHH', card, 0, 0, 0, 0))
open(sys.argv[1], 'wb').write(out)
PY

# Half the time the inputs grow from small ones (every reply cut at every place), half the time they are
# as large as a long listing from the start.
half=$(((seconds + 1) / 2))
fuzz() {
  "$build/dockwyn/dockwyn_reply_fuzz" -max_total_time="$half" -max_len=1048576 -rss_limit_mb=1024 -timeout=10 \
    -artifact_prefix="$build/" "$@" "$corpus"
}
fuzz "$@"
fuzz -len_control=0 "$@"
