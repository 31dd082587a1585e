# Sourced by the fuzz scripts: fuzz_build SWITCH TARGET... makes sure clang is there (only fuzzing
# needs it, so setup does not install it), builds the targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ with the CMake switch SWITCH on, and sets the sanitizers
# to report leaks and stop at the first fault. Needs `root`; sets `build`.
fuzz_build() {
  local switch=$1
  shift
  build="$root/build-fuzz"
  "$root/scripts/setup" >/dev/null
  if ! command -v clang++ >/dev/null 2>&1; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang
  fi
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DORV_SANITIZE=address;undefined" "-D$switch=ON" >/dev/null
  cmake --build "$build" --target "$@"
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
}
