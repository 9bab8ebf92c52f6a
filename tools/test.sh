#!/usr/bin/env bash
# Everything from a fresh Debian 12 machine to a passing test suite:
#  0. every C++ source as .clang-format lays it out;
#  1. the Release build and the whole suite (editor tests under Xvfb);
#  2. the suite again under AddressSanitizer + UndefinedBehaviorSanitizer (clang);
#  3. the threaded tests under ThreadSanitizer;
#  4. the state fuzzer for a bounded time.
# With arguments, only stage 1 runs and the arguments go to ctest,
# e.g. `bash tools/test.sh -R OutputStage`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${RORORA_BUILD_DIR:-$root/build}"
fuzz_seconds="${RORORA_FUZZ_SECONDS:-60}"

# Wide enough for the editor at twice its size (1720 x 860).
run_headless() { xvfb-run -a -s "-screen 0 1920x1200x24" "$@"; }

bash "$root/tools/install-deps.sh"

if [ $# -eq 0 ]; then
    echo "== Source format (clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -1))"
    (cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)
fi

echo "== Release build and tests"
# Tests and benchmarks back on, in case tools/main.sh configured this build without them.
bash "$root/tools/build.sh" -DRORORA_BUILD_TESTS=ON -DRORORA_BUILD_BENCH=ON
run_headless ctest --test-dir "$build" --output-on-failure --no-tests=error "$@"
[ $# -eq 0 ] || exit 0

export CC=clang CXX=clang++
sanitized_build() {
    RORORA_BUILD_DIR="$1" bash "$root/tools/build.sh" -DRORORA_BUILD_BENCH=OFF "${@:2}"
}

# The copy installed in ~/.vst3 is a Release build, not instrumented: sanitized
# runs test only what they built themselves.
only_own_build=(-E 'InstalledBundle')

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
sanitized_build "$root/build-asan" -DRORORA_SANITIZE=address,undefined -DRORORA_FUZZ=ON
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    run_headless ctest --test-dir "$root/build-asan" --output-on-failure "${only_own_build[@]}"

echo "== ThreadSanitizer"
sanitized_build "$root/build-tsan" -DRORORA_SANITIZE=thread
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp" \
    run_headless ctest --test-dir "$root/build-tsan" --output-on-failure "${only_own_build[@]}"

echo "== State fuzzer (${fuzz_seconds} s)"
corpus="$root/build-asan/fuzz-corpus"
mkdir -p "$corpus"
cp "$root"/tests/fuzz/corpus/*.state "$corpus/"
ASAN_OPTIONS="detect_leaks=1" \
    "$root/build-asan/tests/fuzz/rorora_state_fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=4096 \
    -print_final_stats=1 "$corpus"
