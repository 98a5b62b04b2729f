# Installs the build into a temporary prefix, then builds and runs the consumer through
# each route a user has: find_package on the installed tree, add_subdirectory of the
# sources, pkg-config on the installed tree.
# Variables: BUILD_DIR, SOURCE_DIR, WORK_DIR, GENERATOR, C_COMPILER, CXX_COMPILER,
# BUILD_TYPE, C_FLAGS, CXX_FLAGS, LINKER_FLAGS, LIBDIR, VERSION.
# With INSTALLED_PREFIX instead of BUILD_DIR, the tree installed there (the Debian
# package's, debian_package.cmake) is used through find_package and pkg-config.
include(${CMAKE_CURRENT_LIST_DIR}/script_setup.cmake)

if(DEFINED INSTALLED_PREFIX)
  set(prefix ${INSTALLED_PREFIX})
else()
  set(prefix ${WORK_DIR}/prefix)
endif()
set(consumer ${SOURCE_DIR}/tests/package/consumer)

# Builds nothing: runs the consumer's three programs in a fresh folder and checks the
# module's output.
function(run_consumer route folder)
  set(run_dir ${WORK_DIR}/run-${route})
  file(MAKE_DIRECTORY ${run_dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR}
                          ${folder}/mask_picture
                  WORKING_DIRECTORY ${run_dir} RESULT_VARIABLE mask OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR}
                          ${folder}/stream_picture
                  WORKING_DIRECTORY ${run_dir} RESULT_VARIABLE stream OUTPUT_VARIABLE streamOut
                  ERROR_VARIABLE streamOut)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR}
                          ${folder}/library_calls
                  WORKING_DIRECTORY ${run_dir} RESULT_VARIABLE calls OUTPUT_VARIABLE callsOut
                  ERROR_VARIABLE callsOut)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR}
                          ${folder}/corners_host
                  WORKING_DIRECTORY ${run_dir} RESULT_VARIABLE host OUTPUT_VARIABLE hostOut
                  ERROR_VARIABLE hostOut)
  if(NOT mask EQUAL 0 OR NOT stream EQUAL 0 OR NOT calls EQUAL 0 OR NOT host EQUAL 0
     OR NOT EXISTS ${run_dir}/corners.bmp)
    message(FATAL_ERROR "${route}: the consumer failed\n${out}${streamOut}${callsOut}${hostOut}")
  endif()
  message(STATUS "${route}: ${out}${streamOut}${callsOut}${hostOut}")
endfunction()

# The installed tree.
if(NOT DEFINED INSTALLED_PREFIX)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  foreach(file bin/bmpcorners bin/bmpgen ${LIBDIR}/VantrelBMPCorners.so
               ${LIBDIR}/libvantrel-bitmap.a include/vantrel_bmp_corners.h
               include/vantrel/bitmap_image.h include/vantrel/bmp_format.h
               include/vantrel/resample.h include/vantrel/pixel_copy.h
               include/vantrel/header_inspection.h include/vantrel/mask_corners.h
               include/vantrel/bmp_rows.h include/vantrel/errors.h
               share/man/man1/bmpcorners.1 share/man/man1/bmpgen.1
               share/doc/VantrelBMPCorners/LICENSE
               share/bash-completion/completions/bmpcorners
               ${LIBDIR}/cmake/VantrelBMPCorners/VantrelBMPCornersConfig.cmake
               ${LIBDIR}/cmake/VantrelBMPCorners/VantrelBMPCornersConfigVersion.cmake
               ${LIBDIR}/pkgconfig/VantrelBMPCorners.pc ${LIBDIR}/pkgconfig/vantrel-bitmap.pc)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  # The Python module, where the build has it.
  if(EXISTS ${BUILD_DIR}/python/vantrel_bmp)
    file(GLOB native ${prefix}/lib/python3/dist-packages/vantrel_bmp/_native*.so)
    if(NOT native OR NOT EXISTS ${prefix}/lib/python3/dist-packages/vantrel_bmp/__init__.py)
      message(FATAL_ERROR "vantrel_bmp is not installed in lib/python3/dist-packages")
    endif()
  endif()
endif()

set(common -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}")

# find_package.
run(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/find_package ${common}
    -DVANTREL_ROUTE=find_package -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/find_package)
run_consumer(find_package ${WORK_DIR}/find_package)

# add_subdirectory: only the library and the module are built.
if(NOT DEFINED INSTALLED_PREFIX)
  run(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/add_subdirectory ${common}
      -DVANTREL_ROUTE=add_subdirectory -DVANTREL_SOURCE_DIR=${SOURCE_DIR})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/add_subdirectory -j 2 --target mask_picture stream_picture
      library_calls corners_host)
  run_consumer(add_subdirectory ${WORK_DIR}/add_subdirectory)
endif()

# pkg-config: plain compiler lines, as a Makefile would write them.
set(pkg_config ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig pkg-config)
execute_process(COMMAND ${pkg_config} --modversion VantrelBMPCorners vantrel-bitmap
                OUTPUT_VARIABLE versions COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" versions "${versions}")
list(REMOVE_ITEM versions "")
if(NOT versions STREQUAL "${VERSION};${VERSION}")
  message(FATAL_ERROR "pkg-config versions: ${versions}, expected ${VERSION}")
endif()
foreach(package VantrelBMPCorners vantrel-bitmap)
  execute_process(COMMAND ${pkg_config} --cflags --libs ${package}
                  OUTPUT_VARIABLE flags_${package} OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags_${package} UNIX_COMMAND "${flags_${package}}")
endforeach()
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
set(pkg_dir ${WORK_DIR}/pkg-config)
file(MAKE_DIRECTORY ${pkg_dir})
run(${CXX_COMPILER} -std=c++20 ${cxx_flags} ${consumer}/mask_picture.cpp ${linker_flags}
    ${flags_vantrel-bitmap} -o ${pkg_dir}/mask_picture)
run(${CXX_COMPILER} -std=c++20 ${cxx_flags} ${consumer}/stream_picture.cpp ${linker_flags}
    ${flags_vantrel-bitmap} -o ${pkg_dir}/stream_picture)
run(${CXX_COMPILER} -std=c++20 ${cxx_flags} ${consumer}/library_calls.cpp ${linker_flags}
    ${flags_vantrel-bitmap} -o ${pkg_dir}/library_calls)
run(${C_COMPILER} ${c_flags} ${consumer}/corners_host.c ${linker_flags}
    ${flags_VantrelBMPCorners} -o ${pkg_dir}/corners_host)
run_consumer(pkg-config ${pkg_dir})

file(REMOVE_RECURSE ${WORK_DIR})
