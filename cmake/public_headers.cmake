# The public C++ headers, seen by users as <vantrel/NAME.h>: in the build tree (for
# add_subdirectory and FetchContent users) and in an installed tree alike. A header that
# still lives under src/ is copied to <build>/include/vantrel/ with its project includes
# ("bitmap/x.h", "export/x.h", "x.h") turned into <vantrel/x.h>; one that lives in
# include/vantrel/ is used as it is. A public header may include only public headers.
set(VANTREL_PUBLIC_HEADER_NAMES
  bitmap_image.h bmp_format.h resample.h pixel_copy.h header_inspection.h mask_corners.h)
set(VANTREL_PUBLIC_HEADER_DIR ${PROJECT_BINARY_DIR}/include)

set(VANTREL_PUBLIC_HEADERS "")
foreach(name IN LISTS VANTREL_PUBLIC_HEADER_NAMES)
  set(source "")
  foreach(folder include/vantrel src/bitmap src/export)
    if(NOT source AND EXISTS ${PROJECT_SOURCE_DIR}/${folder}/${name})
      set(source ${PROJECT_SOURCE_DIR}/${folder}/${name})
    endif()
  endforeach()
  if(NOT source)
    message(FATAL_ERROR "public header ${name} not found")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})

  file(READ ${source} text)
  string(REGEX REPLACE "#include \"(bitmap/|export/)?([a-z_]+\\.h)\"" "#include <vantrel/\\2>"
         text "${text}")
  string(REGEX MATCHALL "#include <vantrel/[a-z_]+\\.h>" included "${text}")
  foreach(line IN LISTS included)
    string(REGEX REPLACE ".*<vantrel/([a-z_]+\\.h)>" "\\1" dependency "${line}")
    if(NOT dependency IN_LIST VANTREL_PUBLIC_HEADER_NAMES)
      message(FATAL_ERROR "public header ${name} includes ${dependency}, which is not public")
    endif()
  endforeach()

  set(copy ${VANTREL_PUBLIC_HEADER_DIR}/vantrel/${name})
  if(source STREQUAL "${PROJECT_SOURCE_DIR}/include/vantrel/${name}")
    file(REMOVE ${copy})  # a copy from before the header moved must not shadow it
    list(APPEND VANTREL_PUBLIC_HEADERS ${source})
  else()
    set(old "")
    if(EXISTS ${copy})
      file(READ ${copy} old)
    endif()
    if(NOT old STREQUAL text)  # rewritten only when changed: no needless rebuilds
      file(WRITE ${copy} "${text}")
    endif()
    list(APPEND VANTREL_PUBLIC_HEADERS ${copy})
  endif()
endforeach()
