#!/usr/bin/env bash
# Fuzzes the recognizer's data readers (loader, image headers, vocabulary sets, resource
# lookups) with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
#   tools/recog-fuzz.sh [SECONDS]      default 60; not part of CI
# Builds with clang in build-fuzz/, seeds the corpus with collections made by recog-gen (the examples
# and the tone-phone data set).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build="$root/build-fuzz"

"$root/scripts/setup" >/dev/null
# Only fuzzing needs clang (libFuzzer), so it is installed here rather than by setup.
if ! command -v clang++ >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DORV_SANITIZE=address;undefined" -DORV_RECOG_FUZZ=ON >/dev/null
cmake --build "$build" --target recognizer_fuzz recog-gen

corpus="$build/recog-fuzz-corpus"
mkdir -p "$corpus"
for desc in "$root"/tools/recog-gen/examples/*.desc; do
  "$build/tools/recog-gen/recog-gen" "$desc" "$corpus/$(basename "$desc" .desc).bin"
done
# The tone-phone data set: engdata.bin, vocabs.bin and audprmts.bin.
"$build/tools/recog-gen/recog-gen" --tone-set "$corpus"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$build/miravel/recognizer/recognizer_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -artifact_prefix="$build/" "$corpus"
