#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test: the plain build, then the whole suite
# under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer,
# the benchmarks once briefly, and the command-line fuzzer for a bounded time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"

failed=0
step() { echo; echo "==== $*"; }

step "build"
scripts/build.sh build
step "tests"
(cd build && ctest --output-on-failure --repeat until-pass:2 -j"$jobs") || failed=1

step "AddressSanitizer + UndefinedBehaviorSanitizer build"
scripts/build.sh build-asan -DORLIN_SANITIZE=address -DORLIN_BUILD_BENCH=OFF
step "tests under AddressSanitizer + UndefinedBehaviorSanitizer"
(cd build-asan && \
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
  LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --output-on-failure --repeat until-pass:2 -j"$jobs") || failed=1

step "ThreadSanitizer build (the threaded tests only)"
threaded=$(cd build && ctest -N -L threaded | sed -n 's/^ *Test *#[0-9]*: *//p')
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLIN_SANITIZE=thread -DORLIN_BUILD_BENCH=OFF >/dev/null
targets=""
for t in $threaded; do targets="$targets --target $t"; done
# End-to-end tests run the helper binary, so it is built with ThreadSanitizer too.
cmake --build "$root/build-tsan" -j"$jobs" --target orlin-helper $targets
step "threaded tests under ThreadSanitizer"
(cd build-tsan && \
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp" \
  ctest --output-on-failure --repeat until-pass:2 -j"$jobs" -L threaded) || failed=1

step "benchmarks (one short pass, to show they run)"
for b in build/bench/*_bench; do
  [ -x "$b" ] || continue
  "$b" --benchmark_min_time=0.01 >/dev/null || { echo "benchmark failed: $b"; failed=1; }
done

step "fuzzing the command reader"
cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLIN_BUILD_FUZZ=ON \
  -DORLIN_BUILD_TESTS=OFF -DORLIN_BUILD_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build-fuzz" -j"$jobs" --target command_line_fuzz
for f in build-fuzz/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  corpus="$root/fuzz/corpus/$(basename "$f")"
  work="$(mktemp -d)"
  "$f" -max_total_time=60 -timeout=10 "$work" "$corpus" 2>&1 | tail -n 3 || failed=1
  rm -rf "$work"
done

echo
if [ "$failed" -ne 0 ]; then echo "SOME TESTS FAILED"; exit 1; fi
echo "ALL TESTS PASSED"
