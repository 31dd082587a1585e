# Sourced by the fuzz scripts: builds fuzz targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ and sets the sanitizers' options.
#   . tools/fuzz-build.sh; fuzz_build OPTION TARGET...     (OPTION: the CMake switch that adds the targets)
# Sets $root (the checkout) and $build (build-fuzz/).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-fuzz"

fuzz_build() {
  local option=$1
  shift
  "$root/scripts/setup" >/dev/null
  # Only fuzzing needs clang (libFuzzer), so it is installed here rather than by setup: clang 16, since
  # clang 14 cannot compile the speech rules' compile-time key tables.
  if ! command -v clang++-16 >/dev/null 2>&1 || [ ! -f /usr/lib/llvm-16/lib/clang/16/lib/linux/libclang_rt.fuzzer-x86_64.a ]; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang-16 libclang-rt-16-dev
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 \
    -DCMAKE_CXX_COMPILER=clang++-16 "-DORV_SANITIZE=address;undefined" "-D$option=ON" >/dev/null
  cmake --build "$build" --target "$@"
  # The sanitizers name functions and lines in their reports only when they find the symbolizer.
  if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
    ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
    export ASAN_SYMBOLIZER_PATH
  fi
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
}
