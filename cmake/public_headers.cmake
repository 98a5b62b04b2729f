# The public C++ headers: every header in include/vantrel/, seen by users as
# <vantrel/NAME.h> in the source tree (add_subdirectory and FetchContent users) and in an
# installed tree alike. A public header may include only the standard library and other
# public headers, so that an installed tree is complete.
file(GLOB VANTREL_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/vantrel/*.h)

foreach(header IN LISTS VANTREL_PUBLIC_HEADERS)
  get_filename_component(name ${header} NAME)
  file(STRINGS ${header} includes REGEX "^#include")
  foreach(line IN LISTS includes)
    if(line MATCHES "^#include [<\"]vantrel/([a-z_]+\\.h)[>\"]")
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/include/vantrel/${CMAKE_MATCH_1})
        message(FATAL_ERROR "public header ${name} includes ${CMAKE_MATCH_1}, which is not public")
      endif()
    elseif(NOT line MATCHES "^#include <[a-z_]+>")
      message(FATAL_ERROR "public header ${name}: ${line} is not a standard or public header")
    endif()
  endforeach()
endforeach()
