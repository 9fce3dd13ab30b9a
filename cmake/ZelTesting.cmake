include(GoogleTest)

# zel_add_test(<name> SOURCES ... LIBS ... [PREFIX p.]): one GoogleTest executable, discovered
# by CTest, run offscreen so widget tests need no display. PREFIX goes before every test
# name (the same suite built twice, e.g. on SQLite and on PostgreSQL).
function(zel_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${ARG_LIBS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # The environment goes through a launcher: a list in gtest_discover_tests' ENVIRONMENT keeps
  # only its first entry, and the test listing (discovery) needs the offscreen platform too.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen;ZEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ZEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  # NO_PRETTY_VALUES: parameterised names end in their index, never in a printed value (some
  # print as bytes of a heap address, which would change the name from run to run).
  gtest_discover_tests(${name}
    TEST_PREFIX "${ARG_PREFIX}"
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
