#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UBSan
# and runs every test. Any sanitizer report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
build="$root/build/asan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPC_SANITIZE=ON -DPC_BUILD_TESTS=ON
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j"$(nproc)"
# The threaded code built with ThreadSanitizer: the tests whose threads
# overlap on inputs large enough to keep them busy together (the early
# check, the .xls string table's thread, the shared strings' thread, the
# inflating pipe, decryption and its integrity check on two threads, the
# examiner's helper thread, the windows' run driver, the settings lock taken
# by parallel make runs).
# Any report fails the run.
bash "$root/scripts/test_threads.sh"
# The same command line built for Windows, tested under Wine.
bash "$root/scripts/test_windows.sh"
