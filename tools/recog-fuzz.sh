#!/usr/bin/env bash
# Fuzzes the recognizer's data readers with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer:
# recognizer_fuzz (the loader, image headers, vocabulary-set tables, resource lookups, queue, decoder and model
# blocks) and recognizer_vocab_fuzz (vocabulary-set data as the vocabulary manager registers, edits and commits
# it, and model blocks as baseform editing reads them), each for SECONDS.
#   tools/recog-fuzz.sh [SECONDS]      default 60; not part of CI
# Builds with clang in build-fuzz/, seeds the corpora with collections made by recog-gen (the examples and the
# tone-phone data set) and the player's trained data (miravel/app/data), whole and as the set data and model
# blocks they hold. Inputs are up to 1 MiB (the largest collection, engdata.bin, is under half of that); a run
# past 2 GB of memory or 10 s on one input is a finding, written to build-fuzz/recog-fuzz-TARGET-*.
set -euo pipefail
seconds=${1:-60}
. "$(dirname "${BASH_SOURCE[0]}")/fuzz-build.sh"
fuzz_build ORV_RECOG_FUZZ recognizer_fuzz recognizer_vocab_fuzz recog-gen

corpus="$build/recog-fuzz-corpus"
vocabCorpus="$build/recog-vocab-fuzz-corpus"
seeds="$build/recog-fuzz-seeds"
mkdir -p "$corpus" "$vocabCorpus" "$seeds"
for desc in "$root"/miravel/recognizer/writer/examples/*.desc; do
  "$build/tools/recog-gen/recog-gen" "$desc" "$seeds/$(basename "$desc" .desc).bin"
done
# The tone-phone data set and the trained data: engdata.bin, vocabs.bin and audprmts.bin, named apart.
tones="$build/recog-fuzz-tone-set"
mkdir -p "$tones"
"$build/tools/recog-gen/recog-gen" --tone-set "$tones"
for f in "$tones"/*.bin; do cp "$f" "$seeds/tone-$(basename "$f")"; done
for f in "$root"/miravel/app/data/*.bin; do cp "$f" "$seeds/trained-$(basename "$f")"; done
# The vocabulary side reads set data (what follows a vocabulary-set image's header) and model blocks (block 11,
# held by the labeler image 202): taken out of every collection that holds them.
python3 - "$seeds" "$vocabCorpus" <<'PY'
import glob, os, struct, sys
seeds, out = sys.argv[1], sys.argv[2]
for path in glob.glob(f"{seeds}/*.bin"):
    b = open(path, "rb").read()
    if len(b) < 16 or b[:2] != b"ZZ":
        continue
    n = struct.unpack_from("<I", b, 4)[0]
    sizes = struct.unpack_from(f"<{n}I", b, 16)
    ids = struct.unpack_from(f"<{n}I", b, 16 + 4 * n)
    at = 16 + 8 * n
    for size, block_id in zip(sizes, ids):
        block = b[at:at + size]
        at += (size + 3) // 4 * 4
        header = block[:100].split(b"\0")[0].split()
        if len(header) < 2 or not header[0].isdigit():
            continue
        data = block[int(header[0]):]
        name = f"{os.path.basename(path)}-{block_id}"
        if header[1] == b"FSG":
            open(f"{out}/{name}-set", "wb").write(data)
        elif len(data) > 12 and struct.unpack_from("<I", data, 0)[0] == 11:
            open(f"{out}/{name}-model", "wb").write(data[12:])
PY

status=0
for target in recognizer_fuzz recognizer_vocab_fuzz; do
  if [ "$target" = recognizer_fuzz ]; then dirs=("$corpus" "$seeds"); else dirs=("$vocabCorpus"); fi
  echo "recog-fuzz: $target for $seconds s"
  "$build/miravel/recognizer/$target" -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$build/recog-fuzz-$target-" "${dirs[@]}" || status=$?
done
exit "$status"
