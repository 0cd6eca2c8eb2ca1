#!/usr/bin/env bash
# Builds the fuzz targets and runs each for FUZZ_SECONDS seconds from its seed corpus.
# A crash leaves its input in build/fuzz/crashes/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/crashes
status=0
for bin in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$bin")
  seeds=fuzz/corpus/$name
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  dict=()
  [[ -f fuzz/$name.dict ]] && dict=(-dict="fuzz/$name.dict")
  echo "== $name for ${seconds}s"
  if ! "$bin" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" \
        -artifact_prefix=build/fuzz/crashes/"$name"- "$work" $( [[ -d $seeds ]] && echo "$seeds" ) \
        2> >(grep -E '^(stat::|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY)' >&2); then
    echo "!! $name failed" >&2
    status=1
  fi
done
exit $status
