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
step "tests under AddressSanitizer + UndefinedBehaviorSanitizer"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite build-asan || failed=1

step "ThreadSanitizer build (the threaded tests only)"
threaded=$(cd build-asan && ctest -N -L threaded | sed -n 's/^ *Test *#[0-9]*: *//p')
cmake -S "$root" -B "$root/build-tsan" "${sanitizer_build[@]}" -DORLIN_SANITIZE=thread -DORLIN_BUILD_BENCH=OFF >/dev/null
targets=""
for t in $threaded; do targets="$targets --target $t"; done
# End-to-end tests run the helper binary, so it is built with ThreadSanitizer too.
cmake --build "$root/build-tsan" -j"$jobs" --target orlin-helper $targets
step "threaded tests under ThreadSanitizer"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"
run_suite build-tsan -L threaded || failed=1

step "benchmarks (one short pass each, to show they run; figures come from an optimised build)"
export ORLIN_BENCH_RUNS=1  # one dictation for the latency benchmark: this pass shows it runs
for b in build-asan/bench/*_bench; do
  [ -x "$b" ] || continue
  "$b" --benchmark_min_time=0.01 >/dev/null || { echo "benchmark failed: $b"; failed=1; }
done

step "fuzzing the command reader"
for f in build-asan/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  name="$(basename "$f")"
  corpus="$root/fuzz/corpus/$name"
  extra=()
  [ -f "$root/fuzz/$name.dict" ] && extra+=("-dict=$root/fuzz/$name.dict")
  [ -f "$root/fuzz/$name.options" ] && read -r -a opts < "$root/fuzz/$name.options" && extra+=("${opts[@]}")
  work="$(mktemp -d)"
  "$f" -max_total_time=60 -timeout=10 "${extra[@]}" "$work" "$corpus" 2>&1 | tail -n 3 || failed=1
  rm -rf "$work"
done

step "done"
if [ "${#retried[@]}" -gt 0 ]; then
  echo "TESTS THAT FAILED FIRST AND WERE RUN AGAIN:"
  for t in "${retried[@]}"; do echo "  $t"; done
fi
if [ "$failed" -ne 0 ]; then echo "SOME TESTS FAILED"; exit 1; fi
echo "ALL TESTS PASSED"
