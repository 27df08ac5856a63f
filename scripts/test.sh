#!/usr/bin/env bash
# Builds the engine and runs its tests.
#   scripts/test.sh              release build (RelWithDebInfo) in build/release, every test
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build/sanitize, every test
#   scripts/test.sh --tsan       ThreadSanitizer build in build/tsan, the tests of the modules that run threads
#   scripts/test.sh --ci         what CI runs: the format check of the hand-written C++ files
#                                (scripts/check-format.sh), the release build (in build/ci) with warnings as
#                                errors and every test, clang-tidy over every module (scripts/tidy.sh), a
#                                short run of each fuzz target, then the two sanitizer builds over the
#                                modules whose tests exercise memory and threads hardest. On a machine of
#                                fewer than four cores the sanitizer builds keep to the lower modules (and
#                                the AddressSanitizer one, with clang, also builds the fuzz targets),
#                                fuzzing is shorter and clang-tidy reads the quickest modules whole and of
#                                the others the units that read a file changed since the revision a whole
#                                run last passed on (scripts/tidy.sh --changed, .ci/tidy-base), so that CI
#                                stays well inside its time there too.
#                                Each stage removes its build directory once it has passed, and the
#                                free disk is printed before each, so that a full disk shows in the log.
# KYV_FUZZ_SECONDS sets the fuzzing time per target in --ci (default 60, 15 below four cores; 0 skips it).
# Each build holds whatever the tree adds (an app/ directory and its tests too); the tests run under
# xvfb-run, and those labelled xvfb, which open windows, are left out where it is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

jobs="$(nproc)"
# Modules (test labels) that the CI sanitizer runs cover. The pipeline,
# Step 10 and interface tests need every library built again; below four
# cores the runs keep to the modules that read outside input and pixels
# (memory) and run the lanes (threads), whose libraries are few: the
# application's tests, which link the whole engine, are left to the wider
# run, and so is the building of the benchmarks in the release stage.
if ((jobs >= 4)); then
  asan_labels='^(config|imageio|image|geometry|ml|music|musicxml|score|pipeline|step10|interface.*|app|app_core|app_sync|app_settings|app_reading|app_state)$'
  tsan_labels='^(par|image|ml|staff|interface.*|app|app_core|app_settings)$'
  fuzz_default=60
  ci_bench=ON
else
  asan_labels='^(config|imageio|image|geometry|ml|par|music|score)$'
  tsan_labels='^(par|image|ml)$'
  fuzz_default=15
  ci_bench=OFF
fi

scripts/setup.sh
# The tests' Python scripts run on /usr/bin/python3: every module they import must be there.
/usr/bin/python3 scripts/check-python-modules.py
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# build <dir> <build type> <label regex or empty for all> [cmake options...]
build_and_test() {
  build_for "$@"
  test_for "$1" "$3"
}

# The configure and build of build_and_test.
build_for() {
  local dir=$1 type=$2 labels=$3
  shift 3
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  if [[ -z $labels ]]; then
    cmake --build "$dir" -j "$jobs"
  else
    # Only the test programs of the chosen modules (and what they need) are built.
    cmake --build "$dir" -j "$jobs" --target kyv_test_models $(module_targets "$labels")
  fi
}

# The tests of build_and_test: test_for <dir> <label regex or empty for all>.
test_for() {
  local dir=$1 labels=$2
  if [[ -z $labels ]]; then
    run_ctest "$dir" --timeout 600
  else
    run_ctest "$dir" --timeout 900 -L "$labels" ${skip:+-E "$skip"}
  fi
}

# ctest over a build directory. Tests labelled xvfb open windows: each starts
# an Xvfb display of its own (scripts/own-display.sh), the others share the
# display of one xvfb-run (-a picks a free one), and without xvfb-run the
# window tests are left out, with a line that says how many.
run_ctest() {
  local dir=$1
  shift
  # A failing test runs once more before the run counts it failed: some of
  # the player page's window tests now and then miss a wait for the page's
  # load (a fault not yet found). The failed run's output stays in the log.
  # The window tests are the run's longest chain, and they mostly wait: the
  # other tests run at a lower priority (nice 10), which each window test
  # takes back (scripts/own-display.sh, where the user may), so that a test
  # beside it computes with what the window test leaves rather than holding
  # it back.
  export KYV_WINDOW_TESTS_NICE="$(nice)"
  local cmd=(nice -n 10 ctest --test-dir "$dir" --output-on-failure --repeat until-pass:2 -j "$jobs" "$@")
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "${cmd[@]}"
  else
    local display_tests
    display_tests=$(ctest --test-dir "$dir" -N -L '^xvfb$' "$@" | grep -c '^ *Test *#' || true)
    if ((display_tests > 0)); then
      echo "test: xvfb-run is not installed (Debian xvfb; scripts/setup.sh installs it):" \
        "skipping the $display_tests tests that need a display (label xvfb)" >&2
    fi
    "${cmd[@]}" -LE '^xvfb$'
  fi
}

# The test executables whose label matches: kyv_<label>_tests.
module_targets() {
  local regex=$1 d name
  for d in tests/*/; do
    for name in $(sed -n 's/^[[:space:]]*kyv_test(\([a-z_0-9]*\).*/\1/p' "$d/CMakeLists.txt"); do
      [[ $name =~ $regex ]] && echo "kyv_${name}_tests"
    done
  done
  # The command-line driver and the shared library are run by the interface tests.
  [[ interface =~ $regex ]] && echo chorvale-kyv chorvale_kyv
  # The application's tests run the program too.
  [[ app =~ $regex ]] && echo chorvale
  true
}

asan_env() {
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
}
tsan_env() {
  # Sweeps of one option's values through the segmentation model, a minute
  # or more each under ThreadSanitizer: the lanes are covered by the tests
  # that spread tiles over them, the values by the other two builds.
  # libvips runs its own threads through GLib's locks, which are not built
  # with ThreadSanitizer: what it reports inside them cannot be told from
  # real races, so the picture tests (the PDF page checked through a picture,
  # the skins' pictures decoded too, and a camera shot written into a scan PDF)
  # are left to the other two builds, and so are the sound tests (the
  # Settings tab's preview among them), whose buffers GStreamer's own
  # threads hand over.
  skip='Segment\.(EveryOptionValueGivesEachPixelOneTilesClass|TakesStrideAndHaloFromTheRunOptions)|ImageService\..*|PdfService\.APageMadeFromAPictureRendersBackToItsPixels|BuiltInSkins\.EveryPictureAndSongIsAResourceOfItsSize|Start\.TheCatalogueWritesScannedPagesAsOnePdf|GstAudio\..*|SoundPreview\.PlaysAnMp3ThroughGStreamerToItsEnd'
  # The sample pages' cases that only read what the driver wrote (the
  # schema, the notes against their sources, the recorded bytes, MuseScore,
  # the merges, the tight crops' notes) run no lanes, and the colour-saved
  # hymn reads the page the driver reads: they are left to the other two
  # builds. The driver's readings of the pages and of their tight crops,
  # and the page read through the library with its resolution, which run
  # the lanes, stay.
  skip+='|interface_samples\.(MusicXml.*|MuseScoreOpensTheSamplePagesWithoutAWarning)'
  skip+='|SamplePages\..*|MarksPage\..*|LilyPondReader\..*|TightCrops\..*'
  skip="^($skip)\$"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/tsan.supp"
  # GSettings' dconf back end keeps a worker thread running at exit, where
  # ThreadSanitizer's own finaliser can deadlock on it: the settings the
  # tests read come from the in-memory back end instead.
  export GSETTINGS_BACKEND=memory
}

case "${1:-}" in
  "")
    build_and_test build/release RelWithDebInfo "" ;;
  --sanitize)
    asan_env
    build_and_test build/sanitize Sanitize "" ;;
  --tsan)
    tsan_env
    build_and_test build/tsan Tsan "$tsan_labels" ;;
  --ci)
    ci_start=$SECONDS
    # The disk each stage starts with, so that a full one shows in the log;
    # each build directory goes once its stage has passed (a failing stage
    # stops CI and leaves its directory, with its logs, for a look).
    disk() { echo "ci: disk before $1:" && df -h .; }
    disk "the format check"
    start=$SECONDS
    scripts/check-format.sh
    echo "ci: format check took $((SECONDS - start)) s"
    disk "the release build"
    start=$SECONDS
    # No debug information: even line tables cost a tenth of the compile
    # time and much of the link time, and a failing test names its own file
    # and line. The sanitizer stages keep line tables for their reports.
    build_and_test build/ci RelWithDebInfo "" -DKYV_WARNINGS_AS_ERRORS=ON -DKYV_BUILD_BENCH="$ci_bench" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g0 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g0 -DNDEBUG"
    echo "ci: release build and tests took $((SECONDS - start)) s"
    disk "clang-tidy"
    start=$SECONDS
    # Every module takes about 500 s on two cores, which would take CI past
    # its time there; on more cores it is a minute or two.
    if ((jobs >= 4)); then
      scripts/tidy.sh build/ci
    else
      scripts/tidy.sh --changed build/ci
    fi
    echo "ci: clang-tidy took $((SECONDS - start)) s"
    rm -rf build/ci
    fuzz_seconds="${KYV_FUZZ_SECONDS:-$fuzz_default}"
    export KYV_FUZZ_SEED="${KYV_FUZZ_SEED:-1}"
    if ((jobs < 4)); then
      # The fuzz targets run under AddressSanitizer and UBSan as these tests
      # do, and fuzz most of the libraries these tests cover: one clang build
      # serves both, rather than a clang build of those libraries for fuzzing
      # and a GCC one for the tests. Its libraries also carry libFuzzer's
      # coverage counters and comparison hooks, which change nothing a test
      # sees; only the harnesses link libFuzzer. The wider run's sanitizer
      # tests take in the application, which keeps its GCC build.
      disk "the sanitizer build"
      start=$SECONDS
      CC=clang CXX=clang++ build_for build/sanitize Sanitize "$asan_labels" -DKYV_BUILD_BENCH=OFF -DKYV_BUILD_FUZZ=ON
      echo "ci: sanitizer build (clang, shared with fuzzing) took $((SECONDS - start)) s"
      if [[ $fuzz_seconds != 0 ]]; then
        start=$SECONDS
        KYV_FUZZ_BUILD=build/sanitize scripts/fuzz.sh "$fuzz_seconds"
        echo "ci: fuzzing took $((SECONDS - start)) s"
      fi
      start=$SECONDS
      (asan_env && test_for build/sanitize "$asan_labels")
      echo "ci: sanitizer tests took $((SECONDS - start)) s"
    else
      if [[ $fuzz_seconds != 0 ]]; then
        disk "fuzzing"
        start=$SECONDS
        scripts/fuzz.sh "$fuzz_seconds"
        echo "ci: fuzzing took $((SECONDS - start)) s"
        rm -rf build/fuzz
      fi
      disk "the sanitizer build"
      start=$SECONDS
      (asan_env && build_and_test build/sanitize Sanitize "$asan_labels" -DKYV_BUILD_BENCH=OFF)
      echo "ci: sanitizer build and tests took $((SECONDS - start)) s"
    fi
    rm -rf build/sanitize
    disk "the thread-sanitizer build"
    start=$SECONDS
    (tsan_env && build_and_test build/tsan Tsan "$tsan_labels" -DKYV_BUILD_BENCH=OFF)
    echo "ci: thread-sanitizer build and tests took $((SECONDS - start)) s"
    rm -rf build/tsan
    echo "ci: all stages took $((SECONDS - ci_start)) s" ;;
  *)
    echo "usage: scripts/test.sh [--sanitize | --tsan | --ci]" >&2
    exit 2 ;;
esac
