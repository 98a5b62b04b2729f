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

# The file layout (field offsets, layout constants, the little-endian helpers) is the
# library's own business: an installed header that names it would make it a promise.
set(VANTREL_LAYOUT_KIT
    BmpSignature FileHeaderSize InfoHeaderSize HeadersSize ColourTableEntrySize MaskBlockSize
    CompressionRgb CompressionBitfields RedMask565 GreenMask565 BlueMask565 RedMask555
    GreenMask555 BlueMask555 HeaderField HeaderFields HeaderFieldCount CoreHeaderSize
    CoreHeaderFields MaskFields LoadLittleEndian16 LoadLittleEndian32 StoreLittleEndian16
    StoreLittleEndian32 PaddedRowSize)
foreach(header IN LISTS VANTREL_PUBLIC_HEADERS)
  get_filename_component(name ${header} NAME)
  file(READ ${header} text)
  foreach(kit_name IN LISTS VANTREL_LAYOUT_KIT)
    if(text MATCHES "[^A-Za-z0-9_]${kit_name}[^A-Za-z0-9_]")
      message(FATAL_ERROR "public header ${name} names ${kit_name}, which belongs to "
                          "src/bmp/layout.h")
    endif()
  endforeach()
endforeach()
