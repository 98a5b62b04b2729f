#!/usr/bin/env bash
# One fuzz target for `make fuzz`: TARGET SECONDS [libFuzzer flags...]. It starts from
# every file under tests/data, collects new inputs in build/fuzz/corpus/TARGET and saves a
# crash as build/fuzz/artifacts/TARGET-*; its output goes to build/fuzz/TARGET.log and is
# shown once it ends, so that targets run side by side do not mix their lines.
set -uo pipefail
target=$1 seconds=$2
shift 2
case $target in
    round_trip | corner_job | header_inspection) dict=(-dict=fuzz/bmp.dict) ;;
    *) dict=() ;;
esac
mkdir -p "build/fuzz/corpus/$target"
log=build/fuzz/$target.log
echo "fuzzing $target for $seconds s"
build/fuzz/fuzz_"$target" "$@" "${dict[@]}" -max_total_time="$seconds" \
    -artifact_prefix="build/fuzz/artifacts/$target-" "build/fuzz/corpus/$target" tests/data \
    >"$log" 2>&1
status=$?
# libFuzzer's own summary, or all of it when the target failed.
if [[ $status -eq 0 ]]; then
    echo "== $target: done"
    grep -E '^(stat::|Done )' "$log"
else
    echo "== $target: FAILED ($status)"
    cat "$log"
fi
# xargs stops at once on 255; any other failure it reports when all are done.
[[ $status -eq 0 ]] || exit 1
