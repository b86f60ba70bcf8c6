#!/usr/bin/env bash
# Builds the unit tests with ThreadSanitizer and runs the tests of the code
# that works on more than one thread (the examiner's helper, the split
# first-occurrence scan, the merge of deferred strings and the windows' run
# driver too). Any report of the sanitizer fails the run (it also stops the
# test binary, or the program a test started).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/tsan"
# Optimised as a release is: races show as they would there, and the tests
# run several times faster than unoptimised.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPC_SANITIZE_THREAD=ON \
  -DPC_BUILD_TESTS=ON -DPC_BUILD_GUI=OFF
cmake --build "$build" -j"$(nproc)" --target unit_tests personnel-checker
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4"
threaded=(
  'EarlyCheck.*' 'EarlyCheckThread.*' 'RowFeed.*'
  'XLSRead.CellRecordsOfBIFF8' 'XLSRead.StringTableOnASecondThreadReadsTheSame'
  'XLSRead.RecordsThatTouchTheStringTableWaitForItsThread'
  'XlsxRead.ConcurrentSharedStringsMatchSequential' 'XlsxRead.CellsFromTheBytesMatchTheTree'
  'ZipArchive.DamagedEntries' 'ZipArchive.PipeDeliversWhatTheStreamDoes'
  'EncryptedRead.DecryptsToThePlainPackage' 'EncryptedRead.LargePackageOnTwoThreads'
  'EncryptedRead.DamagedPackageIsRefused' 'EncryptedRead.FixturesOfIndependentWriters'
  'CheckedSheet.*' 'RowExaminer.*' 'FailureReasons.RunKnowsTheFirstOccurrence' 'SharedStrings.DeferredMergeEndsAsImmediateOne'
  'RunDriver.*' 'MakeCommand.ParallelRunsTakeDistinctSerials'
)
filter=$(IFS=:; echo "${threaded[*]}")
cd "$build"
./unit_tests --gtest_filter="$filter"
