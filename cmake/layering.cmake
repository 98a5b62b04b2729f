# Which folder of src/ may include which: a layer sees only those below it, so that the
# library never reaches for the job and the job never for the module.
#   files/      the output layer: nothing of ours
#   image/      the image, and the codec (bmp/pixel_codec.h) for its blank pixel
#   bmp/        the BMP form: image/, files/
#   corner_job/ the job: image/, bmp/, files/
#   module/     the export and the module: everything above
set(VANTREL_LAYER_files "files")
set(VANTREL_LAYER_image "image;bmp/pixel_codec.h")
set(VANTREL_LAYER_bmp "bmp;image;files")
set(VANTREL_LAYER_corner_job "corner_job;bmp;image;files")
set(VANTREL_LAYER_module "module;corner_job;bmp;image;files")

foreach(layer files image bmp corner_job module)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${layer}/*.cpp
       ${PROJECT_SOURCE_DIR}/src/${layer}/*.h)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^#include \"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"([a-z_]+)/([a-z_]+\\.h)\"" _ "${line}")
      set(folder ${CMAKE_MATCH_1})
      set(header ${CMAKE_MATCH_1}/${CMAKE_MATCH_2})
      if(folder STREQUAL "vantrel")
        continue()
      endif()
      if(NOT folder IN_LIST VANTREL_LAYER_${layer} AND NOT header IN_LIST VANTREL_LAYER_${layer})
        file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${source})
        message(FATAL_ERROR "${name} includes ${header}: src/${layer}/ may include only "
                            "${VANTREL_LAYER_${layer}}")
      endif()
    endforeach()
  endforeach()
endforeach()
