#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test: the whole suite under AddressSanitizer +
# UndefinedBehaviorSanitizer (warnings on; the fuzz targets are built in the same tree), the
# threaded tests under ThreadSanitizer, the benchmarks once briefly, and the command-line fuzzer
# for a bounded time. Everything is built with clang, as scripts/build.sh does.
#
# A test that fails is run once more; a test that passes only then is listed at the end, since a
# flaky test can hide a real fault. A test that fails twice fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"

failed=0
retried=()
started=$SECONDS
step() { echo; echo "==== $* ($(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s into the run)"; }
at_low_priority() { renice -n 19 -p "$BASHPID" >/dev/null; "$@"; }
# Lower still: only processor time nobody else wants (the scheduler's idle class).
at_idle_priority() { chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1 || renice -n 19 -p "$BASHPID" >/dev/null; "$@"; }

# run_suite DIR [ctest options...]: runs the tests once, then the failed ones once more.
run_suite() {
  local dir="$1"; shift
  if (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@"); then return 0; fi
  local log="$dir/Testing/Temporary/LastTestsFailed.log"
  [ -s "$log" ] || return 1
  local first; first=$(sed 's/^[0-9]*://' "$log")
  echo "---- running the failed tests once more: $(echo $first)"
  if (cd "$dir" && ctest --output-on-failure --rerun-failed "$@"); then
    for t in $first; do retried+=("$t ($(basename "$dir"))"); done
    return 0
  fi
  local second; second=$(sed 's/^[0-9]*://' "$log")
  for t in $first; do
    echo " $second " | grep -q " $t " || retried+=("$t ($(basename "$dir"))")
  done
  return 1
}

# Sanitizer builds are optimised lightly, carry line tables only and link with lld: the sanitizers
# find the same faults, stack traces keep their lines, and the builds take far less time.
sanitizer_build=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)

step "build with AddressSanitizer + UndefinedBehaviorSanitizer (and the fuzz targets)"
scripts/build.sh build-asan "${sanitizer_build[@]}" -DORLIN_SANITIZE=address -DORLIN_BUILD_FUZZ=ON
threaded=$(cd build-asan && ctest -N -L threaded | sed -n 's/^ *Test *#[0-9]*: *//p')
cmake -S "$root" -B "$root/build-tsan" "${sanitizer_build[@]}" -DORLIN_SANITIZE=thread -DORLIN_BUILD_BENCH=OFF >/dev/null
targets=""
for t in $threaded; do targets="$targets --target $t"; done

step "tests under AddressSanitizer + UndefinedBehaviorSanitizer; ThreadSanitizer build at low priority"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The tests wait on real services much of the time; the build takes the processor time they
# leave. End-to-end tests run the helper binary, so it is built with ThreadSanitizer too.
nice -n 19 cmake --build "$root/build-tsan" -j"$jobs" --target orlin-helper $targets >"$root/build-tsan/build.log" 2>&1 &
tsan_build=$!
# The Debian package comes from a small optimised build of the two programs only (no tests, no
# sanitizers), made while the tests run with the processor time that neither they nor the
# ThreadSanitizer build take.
build_package() {
  rm -f "$root"/build-package/orlin_*.deb
  cmake -S "$root" -B "$root/build-package" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DORLIN_BUILD_TESTS=OFF -DORLIN_BUILD_BENCH=OFF -DORLIN_BUILD_FUZZ=OFF &&
    cmake --build "$root/build-package" -j"$jobs" --target orlin orlin-helper &&
    (cd "$root/build-package" && cpack -G DEB)
}
mkdir -p "$root/build-package"
at_idle_priority build_package >"$root/build-package/package.log" 2>&1 &
package_build=$!
run_suite build-asan || failed=1

step "ThreadSanitizer build (the threaded tests only), the rest of it"
if ! wait "$tsan_build"; then
  tail -n 80 "$root/build-tsan/build.log"
  echo "THE THREADSANITIZER BUILD FAILED"
  exit 1
fi

step "threaded tests under ThreadSanitizer; benchmarks and fuzzing at low priority"
# The benchmarks run one short pass each only to show that they run (their figures come from an
# optimised build), and the fuzzer for a bounded time; both take the time the tests leave.
run_benchmarks() {
  export ORLIN_BENCH_RUNS=1  # one dictation for the latency benchmark
  local status=0
  for b in build-asan/bench/*_bench; do
    [ -x "$b" ] || continue
    "$b" --benchmark_min_time=0.01 >/dev/null 2>"$b.log" || { echo "benchmark failed: $b"; tail -n 40 "$b.log"; status=1; }
  done
  return $status
}
run_fuzzers() {
  local status=0
  for f in build-asan/fuzz/*_fuzz; do
    [ -x "$f" ] || continue
    local name corpus work extra=() opts=()
    name="$(basename "$f")"
    corpus="$root/fuzz/corpus/$name"
    [ -f "$root/fuzz/$name.dict" ] && extra+=("-dict=$root/fuzz/$name.dict")
    [ -f "$root/fuzz/$name.options" ] && read -r -a opts < "$root/fuzz/$name.options" && extra+=("${opts[@]}")
    work="$(mktemp -d)"
    "$f" -max_total_time=60 -timeout=10 "${extra[@]}" "$work" "$corpus" >"$f.log" 2>&1 || { tail -n 60 "$f.log"; status=1; }
    echo "$name: $(grep '^Done' "$f.log" || echo 'no summary')"
    rm -rf "$work"
  done
  return $status
}
at_low_priority run_benchmarks >"$root/build-asan/benchmarks.log" 2>&1 &
benchmarks=$!
at_low_priority run_fuzzers >"$root/build-asan/fuzzing.log" 2>&1 &
fuzzing=$!
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"
run_suite build-tsan -L threaded || failed=1

step "benchmarks (one short pass each) and fuzzing the command reader"
wait "$benchmarks" || failed=1
cat "$root/build-asan/benchmarks.log"
wait "$fuzzing" || failed=1
cat "$root/build-asan/fuzzing.log"

step "the Debian package: installed, both programs run from the installed paths"
# Installed as a user would install it, then removed again: nothing of it stays on the machine.
check_package() {
  wait "$package_build" || { tail -n 60 "$root/build-package/package.log"; echo "the package was not built"; return 1; }
  local deb; deb=$(ls "$root"/build-package/orlin_*.deb)
  dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\):/  \1:/p' | cut -c1-110
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "$deb" >"$root/build-package/install.log" 2>&1 ||
    { tail -n 30 "$root/build-package/install.log"; return 1; }
  local status=0 version ready
  version=$(/usr/bin/orlin --version) || status=1
  echo "  /usr/bin/orlin --version: $version"
  ready=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 /usr/bin/orlin-helper </dev/null 2>/dev/null | head -n 1) || true
  echo "  /usr/bin/orlin-helper: ${ready:0:80}..."
  case "$ready" in '{"event":"ready"'*) ;; *) status=1 ;; esac
  # The installed program's autostart entry starts the installed program.
  local home; home=$(mktemp -d)
  XDG_CONFIG_HOME="$home" /usr/bin/orlin autostart on >/dev/null &&
    grep -qx 'Exec=/usr/bin/orlin' "$home/autostart/orlin.desktop" || { echo "  autostart does not start /usr/bin/orlin"; status=1; }
  rm -rf "$home"
  for f in /usr/share/applications/orlin.desktop /usr/share/icons/hicolor/scalable/apps/orlin.svg \
           /usr/share/orlin/icons/orlin-recording.svg; do
    [ -f "$f" ] || { echo "  missing: $f"; status=1; }
  done
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 remove -y orlin >>"$root/build-package/install.log" 2>&1 || status=1
  return $status
}
if ! check_package; then echo "THE PACKAGE CHECK FAILED"; failed=1; fi

step "done"
if [ "${#retried[@]}" -gt 0 ]; then
  echo "TESTS THAT FAILED FIRST AND WERE RUN AGAIN:"
  for t in "${retried[@]}"; do echo "  $t"; done
fi
if [ "$failed" -ne 0 ]; then echo "SOME TESTS FAILED"; exit 1; fi
echo "ALL TESTS PASSED"
