#!/usr/bin/env bash
# The test suite of one build folder; scripts/test.sh runs it in that folder under Xvfb.
#   suite.sh <timeout s> <e2e jobs> <e2e jobs after> [ctest selection arguments...]
# The tests without an end-to-end label run through ctest on all cores. Beside them the
# end-to-end tests (label e2e, each drives the installed program on an X server of its own)
# run from one queue in the suite's order: <e2e jobs> at a time while the other tests run,
# then <e2e jobs after> at a time, on the cores the other tests have left. Every test runs
# through ctest with the timeout and one retry (it counts as passed only if the retry passes).
# Output: ctest-other.log, ctest-e2e.log and both in ctest.log; exit 1 when a test failed.
set -u
timeout=$1 e2e_jobs=$2 e2e_after=$3
shift 3

ctest --output-on-failure --timeout "$timeout" --repeat until-pass:2 -j "$(nproc)" -LE e2e "$@" \
  > ctest-other.log 2>&1 &
other=$!

queue=$(mktemp -d)
ctest -N -L e2e "$@" | sed -n 's/^ *Test *#[0-9]*: //p' > "$queue/names"
echo 0 > "$queue/taken"
: > ctest-e2e.log

# The next test of the queue (under a lock), or nothing when none is left.
take() {
  (
    flock 9
    taken=$(cat "$queue/taken")
    name=$(sed -n "$((taken + 1))p" "$queue/names")
    if [ -n "$name" ]; then echo $((taken + 1)) > "$queue/taken"; fi
    echo "$name"
  ) 9> "$queue/lock"
}

worker() {
  local name log
  while name=$(take) && [ -n "$name" ]; do
    log="$queue/$name.log"
    # Test names hold letters, digits, '_', '/' and '.': only the dots need escaping.
    if ! ctest --output-on-failure --timeout "$timeout" --repeat until-pass:2 -R "^${name//./\\.}\$" \
      > "$log" 2>&1; then
      echo "$name" >> "$queue/failed"
    fi
    (
      flock 9
      cat "$log" >> ctest-e2e.log
    ) 9> "$queue/lock-output"
  done
}

workers=()
for _ in $(seq "$e2e_jobs"); do
  worker &
  workers+=($!)
done
status=0
wait "$other" || status=1
for _ in $(seq $((e2e_after - e2e_jobs))); do
  worker &
  workers+=($!)
done
for w in "${workers[@]}"; do wait "$w"; done

failed=0
[ -f "$queue/failed" ] && failed=$(wc -l < "$queue/failed")
{
  echo
  echo "end-to-end tests: $(wc -l < "$queue/names"), failed: $failed"
  [ "$failed" = 0 ] || sed 's/^/\t/' "$queue/failed"
} >> ctest-e2e.log
[ "$failed" = 0 ] || status=1
rm -rf "$queue"
cat ctest-other.log ctest-e2e.log > ctest.log
exit "$status"
