# `make package`: a Debian package of everything `cmake --install` installs, built with
# CPack from a build configured for /usr (the package preset), and in the Windows builds
# a zip of the DLL and the tools there are.
#
# The Debian package follows Debian's layout where it differs from a plain install: its
# documents in /usr/share/doc/PACKAGE (a copyright file, the changelogs gzipped), the man
# page gzipped, binaries stripped, the dependencies from dpkg-shlibdeps.
if(NOT VANTREL_INSTALL)
  return()
endif()

set(CPACK_PACKAGE_NAME vantrel-bmpcorners)
set(CPACK_PACKAGE_VENDOR "the VantrelBMPCorners authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "paints black triangles into the corners of BMP pictures")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(VANTREL_PACKAGE_MAINTAINER "VantrelBMPCorners authors <vantrel-bmpcorners@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

if(WIN32)
  # VantrelBMPCorners-VERSION-win64.zip (or win32): README.txt for Windows users, bin/
  # with the DLL and the tools, include/, lib/ with the import library. It packs what
  # `make windows` built: installing does not build everything first (the test
  # programs are not packed).
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME "VantrelBMPCorners-${PROJECT_VERSION}-win64")
  else()
    set(CPACK_PACKAGE_FILE_NAME "VantrelBMPCorners-${PROJECT_VERSION}-win32")
  endif()
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # NAME_VERSION-RELEASE_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# libc6 and libstdc++6 (and libgcc-s1, which C++ exceptions need), as dpkg-shlibdeps
# finds them in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The module lies in the system's library folder: dpkg's ldconfig trigger refreshes the
# library cache. The package has no maintainer scripts: the ones CPack adds for a library
# under /usr/lib are taken out once it is built (debian/drop_maintainer_scripts.cmake), so
# that nothing runs ldconfig twice, nor on the host when the package goes into another
# root, and `apt remove` removes the package whole instead of leaving it in the
# config-files state.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/drop_maintainer_scripts.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack puts the summary first and indents the lines; an empty line separates paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "bmpcorners reads a BMP picture, paints a black right-angled triangle into
each of its four corners and writes it back at the bit depth it was read
with: one file, many files at once, or standard input to standard output.
Uncompressed BMP files of 1, 4, 8, 16, 24 and 32 bits per pixel are read;
--info shows a file's headers and why a file is refused.

The package also holds the module VantrelBMPCorners.so, whose one export
BMPCorners runs the same job for host programs, the C++20 image library
under it (static, with its headers), a CMake package and pkg-config files
for both, the picture generator bmpgen and the bash completion of
bmpcorners.")
if(VANTREL_BUILD_PYTHON)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "

The Python module vantrel_bmp, for Python ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}, loads and saves
pictures as NumPy arrays, reads and writes them row by row and runs the
corner job on many files at once.")
  # The module is for the Python it was built with; the tool needs no Python at all.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
      "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~), python3 (<< ${Python_VERSION_MAJOR}.${VANTREL_PYTHON_NEXT_MINOR}), python3-numpy")
endif()

if(VANTREL_DEBIAN_PACKAGE)
  # Debian's documents: the copyright file, the upstream and the Debian changelog and
  # the man page, gzipped without a name or time stamp so that rebuilds give the same
  # bytes.
  find_program(VANTREL_GZIP gzip REQUIRED)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
  set(debian_dir ${PROJECT_BINARY_DIR}/debian)

  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  file(WRITE ${debian_dir}/copyright
       "This is VantrelBMPCorners ${PROJECT_VERSION}, packaged from its own sources.\n\n"
       "${licence}")

  # The date of this version's entry in CHANGELOG.md, or of the build when it has none.
  file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_line
       REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9-]+$")
  string(REGEX MATCH "[0-9]+-[0-9]+-[0-9]+" release_date "${release_line}")
  if(release_date STREQUAL "")
    string(TIMESTAMP release_date "%Y-%m-%d" UTC)
  endif()
  execute_process(COMMAND date -u -R -d "${release_date} 12:00:00"
                  OUTPUT_VARIABLE changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE ${debian_dir}/changelog.Debian
       "${CPACK_PACKAGE_NAME} (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n\n"
       "  * Built with CPack from the sources of VantrelBMPCorners ${PROJECT_VERSION};\n"
       "    changelog.gz lists the changes.\n\n"
       " -- ${VANTREL_PACKAGE_MAINTAINER}  ${changelog_date}\n")

  set(compressed)
  foreach(pair "${debian_dir}/changelog.Debian:changelog.Debian.gz"
               "${PROJECT_SOURCE_DIR}/CHANGELOG.md:changelog.gz"
               "${PROJECT_BINARY_DIR}/bmpcorners.1:bmpcorners.1.gz"
               "${PROJECT_BINARY_DIR}/bmpgen.1:bmpgen.1.gz")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 name)
    add_custom_command(OUTPUT ${debian_dir}/${name}
                       COMMAND ${VANTREL_GZIP} -9nc ${source} > ${debian_dir}/${name}
                       DEPENDS ${source} VERBATIM)
    list(APPEND compressed ${debian_dir}/${name})
  endforeach()
  add_custom_target(vantrel_debian_documents ALL DEPENDS ${compressed})

  install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.Debian.gz
                ${debian_dir}/changelog.gz
          DESTINATION ${doc_dir})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${CPACK_PACKAGE_NAME})
  install(FILES ${debian_dir}/bmpcorners.1.gz ${debian_dir}/bmpgen.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

include(CPack)
