#!/usr/bin/env bash
# Every check the project has, each step timed. Exits non-zero on the first failure.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
total_start=$SECONDS

step "install packages" bash "$KREL_ROOT/scripts/install-deps.sh"

# Release build: plug-ins, tools, unit tests, benchmarks (built, not run).
rel="$KREL_ROOT/build/release"
step "configure release" configure "$rel" -DCMAKE_BUILD_TYPE=Release -DKREL_BUILD_TESTS=ON -DKREL_BUILD_BENCH=ON
step "build release" cmake --build "$rel" -j "$KREL_JOBS"
step "unit tests" on_virtual_display ctest --test-dir "$rel" --output-on-failure -j "$KREL_JOBS" -E '^(host|fuzz)\.'
if ctest --test-dir "$rel" -N -R '^host\.' | grep -q 'Total Tests: [1-9]'; then
    step "real-client tests" on_virtual_display ctest --test-dir "$rel" --output-on-failure -R '^host\.'
fi

# The Windows x64 Krel.vst3, cross-built with MinGW-w64 and checked as a host under Wine.
if [ "${KREL_SKIP_WINDOWS:-0}" != "1" ]; then
    step "windows deliverable" bash "$KREL_ROOT/scripts/windows/check.sh"
fi

# Sanitizer builds of the test executable only (clang: ASan+UBSan, then TSan).
if [ "${KREL_SKIP_SANITIZERS:-0}" != "1" ]; then
    asan="$KREL_ROOT/build/asan"
    step "configure asan+ubsan" configure "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DKREL_SANITIZE=address -DKREL_BUILD_TOOLS=OFF -DKREL_BUILD_HOST_TESTS=OFF
    step "build asan+ubsan" cmake --build "$asan" -j "$KREL_JOBS" --target krel_tests $(cmake --build "$asan" --target help | grep -o '^krel_fuzz_[a-z_]*' | tr '\n' ' ')
    step "tests under asan+ubsan" on_virtual_display env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        LSAN_OPTIONS="suppressions=$KREL_ROOT/tests/lsan.supp" \
        "$asan/tests/krel_tests" --gtest_filter="${KREL_SANITIZER_FILTER:-*}"
    if [ -x "$KREL_ROOT/tests/fuzz/run.sh" ]; then
        step "fuzz" bash "$KREL_ROOT/tests/fuzz/run.sh" "$asan"
    fi

    tsan="$KREL_ROOT/build/tsan"
    step "configure tsan" configure "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DKREL_SANITIZE=thread -DKREL_BUILD_TOOLS=OFF -DKREL_BUILD_HOST_TESTS=OFF
    step "build tsan" cmake --build "$tsan" -j "$KREL_JOBS" --target krel_tests
    step "tests under tsan" on_virtual_display env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        "$tsan/tests/krel_tests" --gtest_filter="${KREL_TSAN_FILTER:-ChainHandover*:*Thread*:ProcessingLoop*:AudioThread*:EditorFixture.*}"
fi

echo "==> all checks passed in $((SECONDS - total_start)) s"
