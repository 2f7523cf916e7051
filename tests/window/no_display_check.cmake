# Runs the program with no display to show its window on and checks that it says so
# in one line and exits with a failure status instead of crashing.
# The toolkit's own options (-reverse, -style ...) may stand on the command line.
#   cmake -DPROGRAM=<path> [-DDISPLAY_VALUE=<display>] [-DPROGRAM_ARGS=<a;b>] -P no_display_check.cmake
set(env_args --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM)
if(DEFINED DISPLAY_VALUE)
  list(APPEND env_args DISPLAY=${DISPLAY_VALUE})
else()
  list(APPEND env_args --unset=DISPLAY)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env_args} ${PROGRAM} ${PROGRAM_ARGS}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 60)
if(status EQUAL 0 OR NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "expected a failure exit status, got '${status}'\n${out}${err}")
endif()
string(STRIP "${err}" message)
if(NOT message MATCHES "^orvalis: [^\n]*display[^\n]*xvfb-run$")
  message(FATAL_ERROR "expected one line about the display, got:\n${err}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "expected nothing on standard output, got:\n${out}")
endif()
