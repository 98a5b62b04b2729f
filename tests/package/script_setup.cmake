# What the package test scripts (consumers.cmake, debian_package.cmake) start with: an
# empty WORK_DIR, run(), and the settings with which a consumer is built like the build
# under test.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Runs a command, stops the script with its output when it fails, and leaves what it
# printed in run_output.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${result}): ${command}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# The consumer's build settings, as tests/package/CMakeLists.txt hands them over, to hand
# on to another script.
set(consumer_settings -DGENERATOR=${GENERATOR} -DC_COMPILER=${C_COMPILER}
    -DCXX_COMPILER=${CXX_COMPILER} -DBUILD_TYPE=${BUILD_TYPE} "-DC_FLAGS=${C_FLAGS}"
    "-DCXX_FLAGS=${CXX_FLAGS}" "-DLINKER_FLAGS=${LINKER_FLAGS}")
