# kyv_module(<name> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# One static library per engine module, named kyv_<name>. Headers are included
# as "<module>/<file>.hpp" from src/. DEPS are other kyv modules or libraries
# that the module's headers expose; PRIVATE_DEPS are used by its sources only.
function(kyv_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(t kyv_${name})
  if(M_SOURCES)
    add_library(${t} STATIC ${M_SOURCES})
    target_include_directories(${t} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/include")
    target_link_libraries(${t} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  else()
    add_library(${t} INTERFACE)
    target_include_directories(${t} INTERFACE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/include")
    target_link_libraries(${t} INTERFACE ${M_DEPS})
  endif()
  add_library(kyv::${name} ALIAS ${t})
endfunction()

# kyv_test(<module> SOURCES ... DEPS ... [PROPERTIES name value ...])
# One GoogleTest executable per module, kyv_<module>_tests, its cases registered with CTest;
# PROPERTIES are further CTest properties of every case.
function(kyv_test module)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  set(t kyv_${module}_tests)
  add_executable(${t} ${T_SOURCES})
  target_link_libraries(${t} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${t} PRIVATE
    KYV_TEST_MODELS_DIR="${KYV_TEST_MODELS_DIR}"
    KYV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The test code itself compiles at -Og, in less than half the time of -O2;
  # the engine's libraries it tests keep the build's optimisation.
  target_compile_options(${t} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-Og>)
  if(KYV_UNITY_TESTS)
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  endif()
  gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KYV_TEST_MODELS_DIR=${KYV_TEST_MODELS_DIR}" LABELS ${module} ${T_PROPERTIES})
endfunction()

# kyv_compile_alone(<source>...): test sources kept out of the batches of six,
# because their file-local helpers share names with another test source's.
function(kyv_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# kyv_bench(<name> SOURCES ... DEPS ...): one Google Benchmark executable, bench_<name>.
function(kyv_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
