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
  # Only fuzzing needs clang (libFuzzer), so it is installed here rather than by setup.
  if ! command -v clang++ >/dev/null 2>&1; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang
  fi
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DORV_SANITIZE=address;undefined" "-D$option=ON" >/dev/null
  cmake --build "$build" --target "$@"
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
}
