# What other projects use: the targets Vantrel::bitmap (the C++ image library) and
# Vantrel::BMPCorners (the module, for hosts that link it rather than load it), the same
# whether the project is installed and found with find_package or added with
# add_subdirectory/FetchContent; and, with VANTREL_INSTALL, the install rules, the CMake
# package and the pkg-config files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/public_headers.cmake)

set_target_properties(vantrel_bitmap PROPERTIES OUTPUT_NAME vantrel-bitmap EXPORT_NAME bitmap)
target_compile_features(vantrel_bitmap PUBLIC cxx_std_20)
target_include_directories(vantrel_bitmap PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(Vantrel::bitmap ALIAS vantrel_bitmap)

set_target_properties(VantrelBMPCorners PROPERTIES EXPORT_NAME BMPCorners)
target_include_directories(VantrelBMPCorners INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(Vantrel::BMPCorners ALIAS VantrelBMPCorners)

if(NOT VANTREL_INSTALL)
  return()
endif()

set(VANTREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VantrelBMPCorners)
install(TARGETS vantrel_bitmap VantrelBMPCorners EXPORT VantrelBMPCornersTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET bmpcorners)
  # On Windows bin holds the tools beside the DLL.
  install(TARGETS bmpcorners bmpgen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(page bmpcorners bmpgen)
    # The page names the version in its title line, written out so that `man -l` reads
    # the source as it is: it must be this one.
    file(STRINGS ${PROJECT_SOURCE_DIR}/tools/${page}.1.in title REGEX "^\\.TH ")
    string(FIND "${title}" "\"VantrelBMPCorners ${PROJECT_VERSION}\"" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "tools/${page}.1.in: the .TH line must name VantrelBMPCorners "
                          "${PROJECT_VERSION}: ${title}")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/tools/${page}.1.in ${PROJECT_BINARY_DIR}/${page}.1 @ONLY)
    # The Debian package installs them gzipped (cmake/cpack.cmake); Windows has no man.
    if(NOT VANTREL_DEBIAN_PACKAGE AND NOT WIN32)
      install(FILES ${PROJECT_BINARY_DIR}/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()
  if(WIN32)
    # What a Windows user reads first, in the zip's top folder, with Windows line ends.
    configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in
                   ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  else()
    # Where bash-completion looks for a command's completion, by the command's name.
    # Under the prefix, so that any prefix works: for /usr it is the folder that
    # `pkg-config --variable=completionsdir bash-completion` names.
    install(FILES ${PROJECT_SOURCE_DIR}/tools/bmpcorners.bash-completion
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME bmpcorners)
  endif()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/vantrel_bmp_corners.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${VANTREL_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantrel)
# The Debian package has its own copyright file and changelogs instead (cmake/cpack.cmake).
if(NOT VANTREL_DEBIAN_PACKAGE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

install(EXPORT VantrelBMPCornersTargets NAMESPACE Vantrel:: DESTINATION ${VANTREL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VantrelBMPCornersConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VantrelBMPCornersConfig.cmake INSTALL_DESTINATION ${VANTREL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VantrelBMPCornersConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VantrelBMPCornersConfig.cmake
              ${PROJECT_BINARY_DIR}/VantrelBMPCornersConfigVersion.cmake
        DESTINATION ${VANTREL_CMAKE_DIR})

# pkg-config files that find the prefix from their own place, so that an installed tree
# can be moved (and cmake --install --prefix works).
if(NOT WIN32)
  set(VANTREL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH VANTREL_PKGCONFIG_TO_PREFIX /prefix/${VANTREL_PKGCONFIG_DIR} /prefix)
  string(REGEX REPLACE "/$" "" VANTREL_PKGCONFIG_TO_PREFIX "${VANTREL_PKGCONFIG_TO_PREFIX}")
  foreach(name VantrelBMPCorners vantrel-bitmap)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${name}.pc.in ${PROJECT_BINARY_DIR}/${name}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${VANTREL_PKGCONFIG_DIR})
  endforeach()
endif()
