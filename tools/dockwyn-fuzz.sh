#!/usr/bin/env bash
# Fuzzes dockwyn's reply parser (the bytes a handheld sends back) with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer.
#   tools/dockwyn-fuzz.sh [SECONDS]      default 60; not part of CI
# Builds with clang in build-fuzz/, seeds the corpus with the damaged replies kept beside the tests.
set -euo pipefail
seconds=${1:-60}
. "$(dirname "${BASH_SOURCE[0]}")/fuzz-build.sh"
fuzz_build ORV_DOCKWYN_FUZZ dockwyn_reply_fuzz

corpus="$build/dockwyn-fuzz-corpus"
mkdir -p "$corpus"
# Each seed starts with the byte that chooses the read size (here 5 bytes a read).
for f in "$root"/dockwyn/tests/replies/*.bin; do
  { printf '\004'; cat "$f"; } >"$corpus/$(basename "$f")"
done

exec "$build/dockwyn/dockwyn_reply_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -artifact_prefix="$build/" "$corpus"
