# The standard headers nearly every file includes, precompiled once per
# target; test binaries add GoogleTest's, the heaviest of all.
set(ZQ_COMMON_HEADERS <algorithm> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <memory> <mutex>
    <string> <unordered_map> <vector>)

# zq_speed_up_build(<target> [TEST]): a unity build in batches of
# ZQ_UNITY_BATCH files (small enough that an edit recompiles a few
# neighbours, not the library) and the precompiled common headers. Test
# binaries are not merged: their files keep many small helpers of the same
# names (Str, Call, Value) at file scope, and their cost is mostly
# GoogleTest's header, which the precompiled header takes.
function(zq_speed_up_build target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  if(ZQ_UNITY AND NOT ARG_TEST)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZQ_UNITY_BATCH})
  endif()
  if(ZQ_PCH)
    if(ARG_TEST)
      target_precompile_headers(${target} PRIVATE ${ZQ_COMMON_HEADERS} <gtest/gtest.h>)
    else()
      target_precompile_headers(${target} PRIVATE ${ZQ_COMMON_HEADERS})
    endif()
  endif()
endfunction()

# zq_library(<name> <folder> [DEPS ...]): one static library from every .cpp
# under src/<folder>; its headers are reached as "<folder>/<file>.h" from src/.
function(zq_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  zq_speed_up_build(${name})
endfunction()

# zq_test(<name> <folder> [DEPS ...] [EXCLUDE <subfolder>...] [ENVIRONMENT <VAR=value>...]):
# one test binary from every .cpp under tests/<folder> (less the excluded
# subfolders, which have binaries of their own), registered with CTest test by
# test; ENVIRONMENT is set for each of its tests.
function(zq_test name folder)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;ENVIRONMENT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  foreach(sub ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/tests/${folder}/${sub}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Test code asserts in every build (the libraries only in the sanitizer one).
  target_compile_definitions(${name} PRIVATE ZQ_ASSERTS=1)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  zq_speed_up_build(${name} TEST)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  # Sound runs on SDL's dummy driver everywhere: real-time callbacks, no
  # sound card. Discovered tests take a list-valued property only from a
  # script run after discovery: it sets the environment on the tests listed
  # in <name>_TESTS.
  set(environment "SDL_AUDIODRIVER=dummy" ${ARG_ENVIRONMENT})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${script} "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${environment}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# zq_bench(<name> <folder> [DEPS ...]): one Google Benchmark binary from every
# .cpp under bench/<folder>. Benchmarks are not part of the tests.
function(zq_bench name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
