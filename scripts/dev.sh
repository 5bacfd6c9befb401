#!/usr/bin/env bash
# Sets up a Debian 12 machine for Vosterly, builds it, and starts it or runs every test.
#   scripts/dev.sh run     install what is missing, build, start the program
#   scripts/dev.sh test    install what is missing (test tools too), build, run every test, then
#                          run the back end's tests again built with AddressSanitizer and
#                          UndefinedBehaviorSanitizer, and the tests that run threads beside each
#                          other built with ThreadSanitizer (these two builds compiling while
#                          the first tests run)
# A second run installs nothing that is there and rebuilds only what changed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VOSTERLY_BUILD_DIR:-$here/build}"
sanitized_build="${VOSTERLY_SANITIZED_BUILD_DIR:-$here/build-asan}"
thread_checked_build="${VOSTERLY_THREAD_CHECKED_BUILD_DIR:-$here/build-tsan}"
mode="${1:-}"

# What the program needs to build and run (librsvg2-common: the SVG loader that draws the
# application icon at build time).
build_packages=(
  cmake g++ make ninja-build pkg-config nodejs npm
  libsqlite3-dev nlohmann-json3-dev libplist-dev libicu-dev libbrotli-dev uuid-dev
  libfmt-dev libboost-dev libcsv-dev libgtest-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev librsvg2-common
)
# What the tests need besides: a display server for the window and a pointer and keys to drive
# it, a browser for the page, screenshots, the LLVM tools that make real Mach-O files, and
# sqlite3 to look into the database.
test_packages=(xvfb x11-utils xdotool imagemagick chromium llvm-14 sqlite3)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  for p in "$@"; do
    # node and npm may come from outside Debian; a working pair counts as installed.
    if [ "$p" = nodejs ] && command -v node >/dev/null; then continue; fi
    if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# The page's build tools need Node.js 20.19 or newer; Debian 12's own package is older.
check_node() {
  local version lowest
  version=$(node --version 2>/dev/null | sed 's/^v//')
  lowest=$(printf '%s\n%s\n' "${version:-0}" 20.19.0 | sort -V | head -n1)
  if [ -z "$version" ] || [ "$lowest" != 20.19.0 ]; then
    echo "Node.js 20.19 or newer is needed to build the page (found: ${version:-none})." >&2
    exit 1
  fi
}

# configure BUILD_DIR CMAKE_OPTIONS...: a new build tree is made with Ninja, which compiles a
# target's sources while the libraries it links are still being built (make waits for each
# target's dependencies first); a tree made before keeps the generator it was made with.
configure() {
  local dir="$1"
  shift
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake "${generator[@]}" -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

build_all() {
  check_node
  configure "$build"
  cmake --build "$build" -j"$(nproc)"
}

# The second build, every part of it with both sanitizers: the core, the loopback host, the
# stand-ins and the test programs of the folders tests/CMakeLists.txt names for it (no window,
# no benchmarks, no page or browser tests).
build_sanitized() {
  configure "$sanitized_build" -DVOSTERLY_SANITIZE=ON
  cmake --build "$sanitized_build" -j"$(nproc)"
}

# The third build, with ThreadSanitizer: the core, the loopback host, the stand-ins and the test
# programs of the folders whose tests tests/CMakeLists.txt names for it, made of the sources that
# hold those tests; ctest runs only those tests.
build_thread_checked() {
  configure "$thread_checked_build" -DVOSTERLY_SANITIZE_THREAD=ON
  cmake --build "$thread_checked_build" -j"$(nproc)"
}

# ThreadSanitizer's shadow memory needs the address layout it was built for; on kernels that
# randomise mmap with more than 28 bits it stops at start with "unexpected memory mapping".
# Such a machine runs the checked tests with address randomisation off for them alone.
thread_checked() {
  local bits
  bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)
  if [ "$bits" -gt 28 ]; then
    setarch "$(uname -m)" -R "$@"
  else
    "$@"
  fi
}

case "$mode" in
  run)
    install_missing "${build_packages[@]}"
    build_all
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      exec "$build/vosterly"
    fi
    echo "No desktop display here: starting the loopback host; open the address it prints in a browser."
    exec "$build/vosterly-serve"
    ;;
  test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    build_all
    failed=0
    # The two sanitizer builds compile while the plain build's tests run, which mostly wait on
    # the programs, sockets and browser they drive (and the suite holds on a busy machine); each
    # build's output follows the tests before its own.
    logs=$(mktemp -d)
    trap 'rm -rf "$logs"' EXIT
    build_sanitized >"$logs/sanitized" 2>&1 &
    sanitized_pid=$!
    build_thread_checked >"$logs/thread_checked" 2>&1 &
    thread_checked_pid=$!
    (cd "$build" && ctest --output-on-failure -j"$(nproc)") || failed=1
    sanitized_ok=1
    wait "$sanitized_pid" || sanitized_ok=0
    cat "$logs/sanitized"
    if [ "$sanitized_ok" != 1 ]; then
      wait "$thread_checked_pid" || true
      exit 1
    fi
    # A memory fault or undefined behaviour ends its test program with a report (the build does
    # not let UndefinedBehaviorSanitizer go on), and a leak at exit fails it too.
    (cd "$sanitized_build" && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)") || failed=1
    thread_checked_ok=1
    wait "$thread_checked_pid" || thread_checked_ok=0
    cat "$logs/thread_checked"
    [ "$thread_checked_ok" = 1 ] || exit 1
    # A data race, a lock-order inversion or a thread leak ends its test program with a report.
    # The suppressions leave out only what the uninstrumented HTTP library's own calls touch.
    (cd "$thread_checked_build" &&
      TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/tsan_suppressions.txt" thread_checked ctest --output-on-failure -j"$(nproc)") ||
      failed=1
    exit "$failed"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
