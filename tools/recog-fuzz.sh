#!/usr/bin/env bash
# Fuzzes the recognizer's data readers (loader, image headers, vocabulary sets, resource
# lookups) with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
#   tools/recog-fuzz.sh [SECONDS]      default 60; not part of CI
# Builds with clang in build-fuzz/, seeds the corpus with collections made by recog-gen (the examples
# and the tone-phone data set).
set -euo pipefail
seconds=${1:-60}
. "$(dirname "${BASH_SOURCE[0]}")/fuzz-build.sh"
fuzz_build ORV_RECOG_FUZZ recognizer_fuzz recog-gen

corpus="$build/recog-fuzz-corpus"
mkdir -p "$corpus"
for desc in "$root"/miravel/recognizer/writer/examples/*.desc; do
  "$build/tools/recog-gen/recog-gen" "$desc" "$corpus/$(basename "$desc" .desc).bin"
done
# The tone-phone data set: engdata.bin, vocabs.bin and audprmts.bin, named apart from the examples'.
tones="$build/recog-fuzz-tone-set"
mkdir -p "$tones"
"$build/tools/recog-gen/recog-gen" --tone-set "$tones"
for f in "$tones"/*.bin; do cp "$f" "$corpus/tone-$(basename "$f")"; done

exec "$build/miravel/recognizer/recognizer_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -artifact_prefix="$build/" "$corpus"
