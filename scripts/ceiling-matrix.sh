#!/usr/bin/env bash
# Runs the ceiling table over the FULL product of its settings (6 materials x 2 drives x 4 ceilings x
# 3 rates x 4 qualities x 2 phases x 4 modes = 4608 cases; hours on a 2-core machine) and prints the
# worst true peak over the ceiling per meter and material class. Extra arguments go to the test
# executable, e.g. a slice:
#   scripts/ceiling-matrix.sh --gtest_filter='*_48k_x16_*'
#   scripts/ceiling-matrix.sh --gtest_filter='*brainsukker*:*noise_bursts*'
# Builds krel_ceiling_tests in build/release first (configured by scripts/test.sh or by hand).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

rel="$KREL_ROOT/build/release"
[ -f "$rel/build.ninja" ] || configure "$rel" -DCMAKE_BUILD_TYPE=Release -DKREL_BUILD_TESTS=ON
cmake --build "$rel" -j "$KREL_JOBS" --target krel_ceiling_tests

log="$rel/test-artefacts/ceiling-matrix.log"
mkdir -p "$(dirname "$log")"
filter="--gtest_filter=Settings/CeilingTable.*"
for argument in "$@"; do
    case "$argument" in --gtest_filter=*) filter="" ;; esac
done
# Failures are what this run is for: keep going and print the summary either way.
KREL_CEILING_PRODUCT=full on_virtual_display "$rel/tests/ceiling/krel_ceiling_tests" $filter "$@" | tee "$log" || true
echo "==> full log: $log"
