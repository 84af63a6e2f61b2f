# Helpers shared by every module's CMakeLists.txt.
include(GoogleTest)

# qiro_add_test(NAME LABEL unit|peer|gui [LOCK resource] SOURCES ... LIBS ...)
# One GoogleTest program per call, registered with ctest under its label.
# Tests with the same LOCK never run at the same time (x11_pointer: window
# tests that move the pointer or show windows it could land on).
# Sanitizer builds run only the unit label. With QIRO_TEST_WHOLE the program
# is one ctest test that runs all its tests in one process, shuffled, so that
# state one test leaves behind for another shows.
function(qiro_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT;LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT QIRO_TESTS)
    return()
  endif()
  if(QIRO_SANITIZE AND NOT T_LABEL STREQUAL "unit")
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(QIRO_TEST_WHOLE)
    # The whole program gets the time of a few dozen tests.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 6")
  endif()
  set(properties LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  if(T_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_LOCK})
  endif()
  if(QIRO_TEST_WHOLE)
    add_test(NAME ${name} COMMAND ${name} --gtest_shuffle)
    set_tests_properties(${name} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name}
      PROPERTIES ${properties}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# qiro_add_fuzzer(NAME SOURCES ... LIBS ...)
# A libFuzzer target; built only with QIRO_FUZZ, run by .ci/run (seeds in
# <module>/fuzz/corpus/NAME/, flags in <module>/fuzz/NAME.options).
set(QIRO_FUZZ_TARGETS_LIST "" CACHE INTERNAL "")
function(qiro_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QIRO_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(QIRO_FUZZ_TARGETS_LIST ${QIRO_FUZZ_TARGETS_LIST} ${name} CACHE INTERNAL "")
endfunction()

# Version record of our modules: generated from the project version.
function(qiro_module_version target)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(dbg 1)
  else()
    set(dbg 0)
  endif()
  target_compile_definitions(${target} PRIVATE
    QIRO_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    QIRO_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    QIRO_VERSION_BUILD=${PROJECT_VERSION_PATCH}
    QIRO_VERSION_REVISION=${PROJECT_VERSION_TWEAK}
    QIRO_VERSION_DEBUG=${dbg})
  # The record itself: an ELF note that GetModuleVersionRecord reads.
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/win32/VersionRecord.cpp)
endfunction()
