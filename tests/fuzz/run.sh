#!/usr/bin/env bash
# Runs each libFuzzer target of the ASan+UBSan build for a bounded time, starting from the
# committed seeds. Fails on any crash, sanitizer report, timeout or failed check.
# Usage: tests/fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail

build_dir="${1:?usage: run.sh BUILD_DIR [SECONDS_PER_TARGET]}"
seconds="${2:-${KREL_FUZZ_SECONDS:-60}}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

for name in state preset wav; do
    fuzzer="$build_dir/tests/fuzz/krel_fuzz_$name"
    if [ ! -x "$fuzzer" ]; then
        echo "fuzz: $fuzzer is missing (build the krel_fuzz_* targets in a clang ASan folder)" >&2
        exit 1
    fi

    # New inputs go to a scratch corpus; the committed seeds are only read.
    mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
    echo "fuzz: $name for ${seconds} s"
    if ! "$fuzzer" "$work/$name/corpus" "$here/corpus/$name" \
            -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
            -artifact_prefix="$work/$name/artifacts/" -print_final_stats=1 \
            > "$work/$name/log" 2>&1; then
        tail -n 60 "$work/$name/log" >&2
        # Failing inputs are kept next to the build to reproduce with: FUZZER INPUT_FILE
        kept="$build_dir/fuzz-artifacts/$name"
        mkdir -p "$kept"
        for artifact in "$work/$name/artifacts"/*; do
            [ -e "$artifact" ] || continue
            cp "$artifact" "$kept/"
            echo "fuzz: failing input kept as $kept/$(basename "$artifact") ($(wc -c < "$artifact") bytes)" >&2
        done
        echo "fuzz: $name FAILED" >&2
        exit 1
    fi
    grep -E '^stat::number_of_executed_units|^Done' "$work/$name/log" || true
done

echo "fuzz: all targets ran clean"
