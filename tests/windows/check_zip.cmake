# The Windows zip as make package builds it from this build: the tools, the DLL, its
# import library, the headers and README.txt, and nothing that only Linux uses (man
# pages, the bash completion).
# Variables: BUILD_DIR, WORK_DIR, EXE_SUFFIX.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB zip ${WORK_DIR}/*.zip)
list(LENGTH zip count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made no single zip (${result}):\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing
                COMMAND_ERROR_IS_FATAL ANY)
# Every entry without the zip's top folder, which is named as the zip.
get_filename_component(top ${zip} NAME_WLE)
string(REPLACE "${top}/" "" entries "${listing}")
foreach(file README.txt bin/bmpcorners${EXE_SUFFIX} bin/bmpgen${EXE_SUFFIX}
             bin/VantrelBMPCorners.dll lib/libVantrelBMPCorners.dll.a
             include/vantrel_bmp_corners.h include/vantrel/bitmap_image.h
             include/vantrel/bmp_rows.h)
  if(NOT "\n${entries}\n" MATCHES "\n${file}\n")
    message(FATAL_ERROR "not in ${zip}: ${file}\n${entries}")
  endif()
endforeach()
foreach(foreign share/man/ bash-completion)
  string(FIND "${entries}" "${foreign}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${zip} holds ${foreign}\n${entries}")
  endif()
endforeach()
file(READ ${BUILD_DIR}/README.txt readme HEX)
if(NOT readme MATCHES "0d0a")
  message(FATAL_ERROR "README.txt does not end its lines with CR LF")
endif()
message(STATUS "${zip}:\n${entries}")
file(REMOVE_RECURSE ${WORK_DIR})
