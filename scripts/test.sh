#!/usr/bin/env bash
# Every check the project has, each step timed. Exits non-zero on the first failure.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
total_start=$SECONDS

step "install packages" bash "$KREL_ROOT/scripts/install-deps.sh"

# Release build: plug-ins, tools, unit tests, benchmarks (built, not run).
rel="$KREL_ROOT/build/release"
step "configure release" configure "$rel" "${KREL_TEST_OPTIONS[@]}"
step "build release" cmake --build "$rel" -j "$KREL_JOBS"
# Each dsp/ header compiled on its own, with no framework on the include path (built above too; named
# here so the run says so).
step "dsp headers alone" cmake --build "$rel" --target krel_dsp_header_check

every_check_is_listed() {
    require_tests "$rel" '^[A-Z]' "unit tests (GoogleTest suites)"
    require_label "$rel" '^asan$' "unit tests labelled for the ASan+UBSan build"
    require_label "$rel" '^tsan$' "thread tests labelled for the TSan build"
    require_tests "$rel" '^render\.' "krel-render tests"
    require_tests "$rel" '^codec\.' "lossy codec tests (FFmpeg's libraries)"
    require_tests "$rel" '^editor\.standalone_' "Standalone window tests"
    require_tests "$rel" '^lv2\.' "LV2 description check"
    require_tests "$rel" '^ceiling\.table$' "ceiling table (true peak by outside meters)"
    require_tests "$rel" '^references\.' "outside reference meter checks"
    require_tests "$rel" '^host\.vst3$' "real-client VST3 test"
    require_tests "$rel" '^host\.lv2$' "real-client LV2 test"
}
step "every check is listed" every_check_is_listed

readme_order_keeps_every_check() {
    # The README runs the build command, then the test command, in one build folder: configure a
    # scratch folder the same two ways and check that the second still lists the real-client tests.
    local scratch="$KREL_ROOT/build/readme-order"
    rm -rf "$scratch"
    configure "$scratch" "${KREL_BUILD_OPTIONS[@]}"
    configure "$scratch" "${KREL_TEST_OPTIONS[@]}"
    require_tests "$scratch" '^host\.' "real-client tests after the build command's configure"
    rm -rf "$scratch"
}
step "README order" readme_order_keeps_every_check

embedded_build() {
    # Krel added to a parent project with add_subdirectory: configured, and one small target built.
    local embed="$KREL_ROOT/build/embedded"
    configure_project "$KREL_ROOT/tests/embed" "$embed"
    cmake --build "$embed" --target krel_resources
}
step "embedded build" embedded_build

step "unit tests" on_virtual_display ctest --test-dir "$rel" --output-on-failure -j "$KREL_JOBS" -E '^(host|fuzz)\.'
step "real-client tests" on_virtual_display ctest --test-dir "$rel" --output-on-failure -R '^host\.'

# krel-render's catalogue in shards on a one-node Slurm cluster and under GNU parallel, one shard
# killed and resumed in each, against the same catalogue rendered as one batch.
if [ "${KREL_SKIP_BATCH_ENGINES:-0}" != "1" ]; then
    step "batch engines" bash "$KREL_ROOT/scripts/check-batch-engines.sh" "$rel"
fi

# The Windows x64 Krel.vst3, cross-built with MinGW-w64 and checked as a host under Wine.
if [ "${KREL_SKIP_WINDOWS:-0}" != "1" ]; then
    step "windows deliverable" bash "$KREL_ROOT/scripts/windows/check.sh"
fi

# The release artefacts in dist/ (.deb, tarball, Windows zip and installer), then their checks:
# installed, unpacked and run as a user would.
step "package" bash "$KREL_ROOT/scripts/package.sh"
step "check packages" bash "$KREL_ROOT/scripts/check-packages.sh"

# Sanitizer builds of the test executable only (clang: ASan+UBSan, then TSan). Which tests each runs
# is the CTest label set in tests/CMakeLists.txt, run in one process; KREL_SANITIZER_TESTS /
# KREL_TSAN_TESTS narrow it by a CTest name regex for a local run.
if [ "${KREL_SKIP_SANITIZERS:-0}" != "1" ]; then
    asan="$KREL_ROOT/build/asan"
    step "configure asan+ubsan" configure "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DKREL_SANITIZE=address -DKREL_BUILD_TESTS=ON -DKREL_BUILD_TOOLS=OFF -DKREL_BUILD_HOST_TESTS=OFF -DKREL_BUILD_BENCH=OFF
    step "build asan+ubsan" cmake --build "$asan" -j "$KREL_JOBS" --target krel_dsp_tests krel_tests $(cmake --build "$asan" --target help | grep -o '^krel_fuzz_[a-z_]*' | tr '\n' ' ')
    asan_filter=$(labelled_gtest_filter "$asan" '^asan$' "${KREL_SANITIZER_TESTS:-.}")
    for executable in krel_dsp_tests krel_tests; do
        step "$executable under asan+ubsan" on_virtual_display env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            LSAN_OPTIONS="suppressions=$KREL_ROOT/tests/lsan.supp" \
            "$asan/tests/$executable" --gtest_filter="$asan_filter"
    done
    step "fuzz" bash "$KREL_ROOT/tests/fuzz/run.sh" "$asan"

    tsan="$KREL_ROOT/build/tsan"
    step "configure tsan" configure "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DKREL_SANITIZE=thread -DKREL_BUILD_TESTS=ON -DKREL_BUILD_TOOLS=OFF -DKREL_BUILD_HOST_TESTS=OFF -DKREL_BUILD_BENCH=OFF
    step "build tsan" cmake --build "$tsan" -j "$KREL_JOBS" --target krel_tests
    tsan_filter=$(labelled_gtest_filter "$tsan" '^tsan$' "${KREL_TSAN_TESTS:-.}")
    step "tests under tsan" on_virtual_display env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        "$tsan/tests/krel_tests" --gtest_filter="$tsan_filter"
fi

echo "==> all checks passed in $((SECONDS - total_start)) s"
