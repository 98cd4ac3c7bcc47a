#!/usr/bin/env bash
# Coverage-guided fuzzing of the decoders (every *_fuzz.cpp entry point; its seed corpus is
# fuzz/corpus/<target>).
#
#   scripts/fuzz.sh run [SECONDS] [TARGET...]
#       Builds the libFuzzer targets with clang, ASan and UBSan (build/fuzz) and fuzzes each named
#       target (default: all) for SECONDS (default 600), FUZZ_JOBS targets at a time (default 3).
#       New inputs collect in build/fuzz/corpus/<target>, logs in build/fuzz/logs/<target>.log;
#       a crash leaves its input beside the log. Ends with each target's executions and coverage.
#   scripts/fuzz.sh replay BUILD
#       Runs every fuzz_<target> of a sanitizer build (DORV_SANITIZE=ON) once over each input of
#       its seed corpus: what .ci/run does, in seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
shift || true

targets_of() {  # the targets built in $1/fuzz
  local t
  for t in "$1"/fuzz/fuzz_*; do [ -x "$t" ] && basename "$t" | sed 's/^fuzz_//'; done
}

case "$mode" in
  replay)
    build=${1:?usage: scripts/fuzz.sh replay BUILD}
    status=0
    for t in $(targets_of "$build"); do
      if [ ! -d "fuzz/corpus/$t" ]; then
        echo "fuzz target $t has no seed corpus (fuzz/corpus/$t)" >&2
        status=1
        continue
      fi
      "$build/fuzz/fuzz_$t" "fuzz/corpus/$t" || status=1
    done
    exit $status
    ;;
  run)
    seconds=${1:-600}
    shift || true
    build=build/fuzz
    if ! command -v clang++-16 >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-16-dev 2>/dev/null | grep -q "ok installed"; then
      SUDO=""
      [ "$(id -u)" = 0 ] || SUDO=sudo
      $SUDO apt-get install -y -qq clang-16 libclang-rt-16-dev
    fi
    CC=${CC:-clang-16} CXX=${CXX:-clang++-16} cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DDORV_FUZZ=ON -DDORV_BUILD_TESTS=OFF >/dev/null
    all=$(cd $build && ninja -t targets all | sed -n 's/^\(fuzz_[a-z0-9_]*\): .*/\1/p' | sort -u)
    ninja -C $build -j"${FUZZ_JOBS:-3}" $all >/dev/null
    targets=("$@")
    [ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(targets_of $build)
    mkdir -p $build/logs
    running=0
    for t in "${targets[@]}"; do
      mkdir -p "$build/corpus/$t"
      (cd $build/logs && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "../fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
        -artifact_prefix="$t-" "../corpus/$t" "../../../fuzz/corpus/$t" >"$t.log" 2>&1 || true) &
      running=$((running + 1))
      if [ $running -ge "${FUZZ_JOBS:-3}" ]; then
        wait -n
        running=$((running - 1))
      fi
    done
    wait
    printf '%-18s %14s %8s %8s  %s\n' target executions cov ft result
    for t in "${targets[@]}"; do
      log=$build/logs/$t.log
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
      cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
      ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
      result=clean
      grep -q -e 'ERROR: ' -e 'runtime error' -e 'deadly signal' "$log" && result="FAILED (see $log)"
      printf '%-18s %14s %8s %8s  %s\n' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$result"
    done
    ;;
  *)
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
