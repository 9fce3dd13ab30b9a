include(GoogleTest)

# zel_add_test(<name> SOURCES ... LIBS ... [GUI|X11] [TIMEOUT s]): one GoogleTest executable with
# the test kit's main (tests/support/TestMain.cpp), discovered by CTest. GUI: the main makes a
# QApplication on the offscreen platform, for widget tests; X11: on a private Xvfb it starts
# (keys, focus, tooltips); otherwise a QCoreApplication.
# What tests write for review (screenshots) goes to $ZEL_ARTIFACTS_DIR, <build>/test-artifacts.
function(zel_add_test name)
  cmake_parse_arguments(ARG "GUI;X11" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_X11)
    set(main zel_test_main_x11)
  elseif(ARG_GUI)
    set(main zel_test_main_gui)
  else()
    set(main zel_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${main} GTest::gtest ${ARG_LIBS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # The environment goes through a launcher: a list in gtest_discover_tests' ENVIRONMENT keeps
  # only its first entry, and the test listing (discovery) needs the offscreen platform too.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen;ZEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ZEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZEL_ARTIFACTS_DIR=${CMAKE_BINARY_DIR}/test-artifacts")
  # NO_PRETTY_VALUES: parameterised names end in their index, never in a printed value (some
  # print as bytes of a heap address, which would change the name from run to run).
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
