# Engine sources compiled eight to a unit: the standard library's and JSON
# templates a module's files share are then instantiated and optimised once
# for eight files, which takes the engine's compile time to less than half.
# A source whose file-local names clash with another's of its batch is listed
# in kyv_compile_alone.
option(KYV_UNITY_ENGINE "Compile the engine modules' and the application's libraries' sources in batches" ON)

# Each engine module also takes the standard headers nearly every file
# includes from a header precompiled once for all modules: parsing them again
# in each batch was a fifth of a batch's time. A module with compile options
# of its own precompiles them with its options, and a source with options of
# its own parses them as before. (The application's libraries parse GTK's
# headers, which dwarf these.)
option(KYV_LIBRARY_PCH "Precompile the common standard headers for the engine's modules" ON)

# kyv_pch_host(<name> STATIC|EXECUTABLE): a target that is built only for the
# header it precompiles, which other targets reuse; its one source is a stub
# written into the build folder (kept, so that reconfiguring rebuilds nothing).
function(kyv_pch_host name kind)
  set(src "${CMAKE_BINARY_DIR}/${name}.cpp")
  if(kind STREQUAL "EXECUTABLE")
    set(body "int main() { return 0; }\n")
  else()
    set(body "int ${name}();\n")
  endif()
  if(NOT EXISTS "${src}")
    file(WRITE "${src}" "${body}")
  endif()
  if(kind STREQUAL "EXECUTABLE")
    add_executable(${name} EXCLUDE_FROM_ALL "${src}")
  else()
    add_library(${name} STATIC EXCLUDE_FROM_ALL "${src}")
  endif()
endfunction()

set(KYV_LIBRARY_PCH_HEADERS <algorithm> <cmath> <cstddef> <cstdint> <functional> <map> <memory> <optional>
  <stdexcept> <string> <string_view> <utility> <vector>)
function(kyv_use_library_pch target)
  if(NOT KYV_LIBRARY_PCH)
    return()
  endif()
  if(NOT TARGET kyv_library_pch)
    kyv_pch_host(kyv_library_pch STATIC)
    target_precompile_headers(kyv_library_pch PRIVATE ${KYV_LIBRARY_PCH_HEADERS})
  endif()
  # Options and sources may still be added after the library is made.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL kyv_library_pch_for [[${target}]])")
endfunction()
function(kyv_library_pch_for target)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_directory_property(everyones COMPILE_OPTIONS)
  if(NOT "${options}" STREQUAL "${everyones}")
    target_precompile_headers(${target} PRIVATE ${KYV_LIBRARY_PCH_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM kyv_library_pch)
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(s IN LISTS sources)
    get_source_file_property(own ${s} COMPILE_OPTIONS)
    if(own)
      set_source_files_properties(${s} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# kyv_module(<name> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# One static library per engine module, named kyv_<name>. Headers are included
# as "<module>/<file>.hpp" from src/. DEPS are other kyv modules or libraries
# that the module's headers expose; PRIVATE_DEPS are used by its sources only.
function(kyv_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(t kyv_${name})
  if(M_SOURCES)
    add_library(${t} STATIC ${M_SOURCES})
    if(KYV_UNITY_ENGINE)
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
    kyv_use_library_pch(${t})
    target_include_directories(${t} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/include")
    target_link_libraries(${t} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  else()
    add_library(${t} INTERFACE)
    target_include_directories(${t} INTERFACE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/include")
    target_link_libraries(${t} INTERFACE ${M_DEPS})
  endif()
  add_library(kyv::${name} ALIAS ${t})
endfunction()

# The test programs' own optimisation, which the precompiled header shares.
# Under ThreadSanitizer test code keeps the build's -O1: the reference loops
# some tests run themselves would cost more time at -O0 than its compile saves.
set(KYV_TEST_OPTIMISATION "$<$<CONFIG:Release,RelWithDebInfo>:-Og>$<$<CONFIG:Sanitize>:-O0>")

# Window tests run one at a time by default, each still on a display of its
# own: on two cores one window test (which mostly waits for its window) beside
# a test that computes is quicker than two window tests at once, and some
# window tests give their layout a fixed time to settle, which several at once
# on a busy machine can overrun. OFF runs them side by side.
option(KYV_WINDOW_TESTS_IN_TURN "Run the window tests one at a time, each still on a display of its own" ON)

# kyv_test(<module> SOURCES ... DEPS ... [LABELS ...] [PROPERTIES name value ...] [WHOLE])
# One GoogleTest executable per module, kyv_<module>_tests, its cases registered with CTest
# and labelled with the module's name and LABELS (xvfb for cases that open windows: each
# then runs with an Xvfb display of its own, scripts/own-display.sh, so that window cases
# run side by side without taking each other's focus and clicks); PROPERTIES are further
# CTest properties of every case.
# WHOLE registers the program as one CTest test instead, for cases that share a costly
# fixture (a server started once for all of them).
function(kyv_test module)
  cmake_parse_arguments(T "WHOLE" "" "SOURCES;DEPS;LABELS;PROPERTIES" ${ARGN})
  set(t kyv_${module}_tests)
  add_executable(${t} ${T_SOURCES})
  target_link_libraries(${t} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${t} PRIVATE
    KYV_TEST_MODELS_DIR="${KYV_TEST_MODELS_DIR}"
    KYV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The test code itself compiles at -Og, in less than half the time of -O2,
  # and at -O0 under AddressSanitizer, in less than half the time of its -O1;
  # the engine's libraries it tests keep the build's optimisation.
  target_compile_options(${t} PRIVATE ${KYV_TEST_OPTIMISATION})
  # Fourteen to a batch: test code compiles at -Og, where parsing the engine's
  # headers again is most of a unit's time, so larger batches take the test
  # programs' compile time to less than half of what batches of six took.
  # Where files of one program name their local helpers alike, each keeps
  # them in an unnamed namespace inside one named for the file (as the step10
  # and musicxml tests do), or is listed in kyv_compile_alone.
  if(KYV_UNITY_TESTS)
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 14)
  endif()
  kyv_use_test_pch(${t})
  set(display "")
  set(window_props "")
  if("xvfb" IN_LIST T_LABELS)
    # Window test programs may take their toolkit's headers precompiled too.
    set_property(GLOBAL APPEND PROPERTY KYV_WINDOW_TEST_PROGRAMS ${t})
    set(display "${PROJECT_SOURCE_DIR}/scripts/own-display.sh")
    # The discovered cases run through it (and so does the listing, which passes through).
    set_target_properties(${t} PROPERTIES CROSSCOMPILING_EMULATOR "${display}")
    if(KYV_WINDOW_TESTS_IN_TURN)
      set(window_props " RESOURCE_LOCK xvfb-display")
    endif()
    # Window tests go first: in turn they are the longest chain of the run,
    # which the other tests then fill in beside (CTest starts the costliest
    # first; once a run has timed them, its own record of times takes over).
    string(APPEND window_props " COST 100")
  endif()
  if(T_WHOLE)
    add_test(NAME ${t} COMMAND ${display} $<TARGET_FILE:${t}>)
    # A whole program runs many cases: it starts among the first.
    set_tests_properties(${t} PROPERTIES ENVIRONMENT "KYV_TEST_MODELS_DIR=${KYV_TEST_MODELS_DIR}"
      LABELS "${module};${T_LABELS}" COST 100 ${T_PROPERTIES})
    if(window_props)
      separate_arguments(window_props)
      set_tests_properties(${t} PROPERTIES ${window_props})
    endif()
    return()
  endif()
  gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KYV_TEST_MODELS_DIR=${KYV_TEST_MODELS_DIR}" LABELS ${module} ${T_PROPERTIES})
  if(T_LABELS)
    # The discovery flattens the lists among its properties, so further labels
    # are set on the discovered cases (${t}_TESTS) by a file CTest reads after it.
    set(f "${CMAKE_CURRENT_BINARY_DIR}/${t}_labels.cmake")
    file(WRITE "${f}" "if(DEFINED ${t}_TESTS)\n  set_tests_properties(\${${t}_TESTS} PROPERTIES LABELS \"${module};${T_LABELS}\"${window_props})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${f}")
  endif()
endfunction()

# kyv_use_test_pch(<target>): the target's sources take GoogleTest and GoogleMock
# from one header precompiled for every test program (kyv_test does this), which
# saves parsing them again in each unit. The target must compile with the test
# programs' flags (KYV_TEST_OPTIMISATION, position-independent executable code);
# under other flags GCC would not take the header and say so (-Winvalid-pch).
option(KYV_TEST_PCH "Precompile the GoogleTest headers once for all test programs" ON)
function(kyv_use_test_pch target)
  if(NOT KYV_TEST_PCH)
    return()
  endif()
  if(NOT TARGET kyv_test_pch)
    # An executable, so that its flags are a test program's; it is never run.
    kyv_pch_host(kyv_test_pch EXECUTABLE)
    target_link_libraries(kyv_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(kyv_test_pch PRIVATE ${KYV_TEST_OPTIMISATION})
    target_precompile_headers(kyv_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM kyv_test_pch)
endfunction()

# kyv_compile_alone(<source>...): sources kept out of the batches, because their
# file-local helpers share names with another source's of the same target.
function(kyv_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# kyv_bench(<name> SOURCES ... DEPS ...): one Google Benchmark executable, bench_<name>.
function(kyv_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# kyv_run_alone(<program> <case>...): the program's named cases run while no
# other test runs (set on the discovered cases by a file CTest reads after them).
function(kyv_run_alone program)
  set(f "${CMAKE_CURRENT_BINARY_DIR}/${program}_alone.cmake")
  list(JOIN ARGN " " cases)
  file(WRITE "${f}" "if(DEFINED ${program}_TESTS)\n  set_tests_properties(${cases} PROPERTIES RUN_SERIAL TRUE)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${f}")
endfunction()
