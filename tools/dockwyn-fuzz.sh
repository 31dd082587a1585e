#!/usr/bin/env bash
# Fuzzes dockwyn's reply parser (the bytes a handheld sends back) with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer.
#   tools/dockwyn-fuzz.sh [SECONDS]      default 60; not part of CI
# Builds with clang in build-fuzz/, seeds the corpus with the damaged replies kept beside the tests.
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
  "-DORV_SANITIZE=address;undefined" -DORV_DOCKWYN_FUZZ=ON >/dev/null
cmake --build "$build" --target dockwyn_reply_fuzz

corpus="$build/dockwyn-fuzz-corpus"
mkdir -p "$corpus"
# Each seed starts with the byte that chooses the read size (here 5 bytes a read).
for f in "$root"/dockwyn/tests/replies/*.bin; do
  { printf '\004'; cat "$f"; } >"$corpus/$(basename "$f")"
done

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$build/dockwyn/dockwyn_reply_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -artifact_prefix="$build/" "$corpus"
