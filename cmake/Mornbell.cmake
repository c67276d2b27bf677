# Helpers shared by every folder's CMakeLists.

# mornbell_library(NAME SOURCES... [DEPS targets...])
# A static library for one folder; its headers are included as "folder/x.h".
function(mornbell_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# Sanitizer settings every test runs with, wherever ctest is started from.
set(MORNBELL_TEST_ENV
  "MORNBELL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "MORNBELL_BINARY_DIR=${CMAKE_BINARY_DIR}"
  "ASAN_OPTIONS=detect_leaks=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# mornbell_gtest(NAME SOURCES... DEPS targets... [LABELS labels...])
# OWN_MAIN: the test brings its own main() (a QApplication around the run).
function(mornbell_gtest name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${MORNBELL_TEST_ENV};QT_QPA_PLATFORM=offscreen"
    LABELS "${ARG_LABELS}")
endfunction()

# mornbell_pytest(NAME SCRIPT [LABELS ...]) runs a Python test driver with
# Debian's interpreter; the script finds the built programs through env.
function(mornbell_pytest name script)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
  add_test(NAME ${name} COMMAND /usr/bin/python3 ${script})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${MORNBELL_TEST_ENV};PYTHONDONTWRITEBYTECODE=1"
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}")
endfunction()
