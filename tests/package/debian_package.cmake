# `make package`'s Debian package as a user gets it: built from the sources with the
# package preset's settings, checked by lintian and by its list of files and its
# dependencies, installed with dpkg into a throw-away root, and then used there: the
# tool runs, the bash completion loads, and the consumers of the installed tree
# (consumers.cmake) build against it through find_package and pkg-config.
# Variables: SOURCE_DIR, WORK_DIR, VERSION, and the consumer's GENERATOR, C_COMPILER,
# CXX_COMPILER, BUILD_TYPE, C_FLAGS, CXX_FLAGS, LINKER_FLAGS.
include(${CMAKE_CURRENT_LIST_DIR}/script_setup.cmake)

# The package, as `make package` builds it (the package preset, in a folder of its own).
set(build ${WORK_DIR}/build)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} --preset package)
run(${CMAKE_COMMAND} --build ${build} -j 2)
run(cpack --config ${build}/CPackConfig.cmake -B ${WORK_DIR}/packages)
file(GLOB deb ${WORK_DIR}/packages/vantrel-bmpcorners_${VERSION}-1_*.deb)
list(LENGTH deb count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one vantrel-bmpcorners_${VERSION}-1 package, found: ${deb}")
endif()
message(STATUS "package: ${deb}")

# Its files, in the system's folders.
run(dpkg-deb --contents ${deb})
set(contents "${run_output}")
run(dpkg-architecture -qDEB_HOST_MULTIARCH)
string(STRIP "${run_output}" multiarch)
set(libdir usr/lib/${multiarch})
set(doc usr/share/doc/vantrel-bmpcorners)
foreach(file usr/bin/bmpcorners usr/bin/bmpgen usr/share/man/man1/bmpcorners.1.gz
             usr/share/man/man1/bmpgen.1.gz usr/share/bash-completion/completions/bmpcorners
             ${libdir}/VantrelBMPCorners.so ${libdir}/libvantrel-bitmap.a
             usr/include/vantrel_bmp_corners.h usr/include/vantrel/bitmap_image.h
             ${libdir}/cmake/VantrelBMPCorners/VantrelBMPCornersConfig.cmake
             ${libdir}/pkgconfig/VantrelBMPCorners.pc ${libdir}/pkgconfig/vantrel-bitmap.pc
             ${doc}/copyright ${doc}/changelog.gz ${doc}/changelog.Debian.gz
             usr/lib/python3/dist-packages/vantrel_bmp/__init__.py
             usr/lib/python3/dist-packages/vantrel_bmp/__init__.pyi)
  string(FIND "${contents}" " ./${file}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not in the package: /${file}\n${contents}")
  endif()
endforeach()
foreach(foreign " ./usr/local/" "/share/doc/VantrelBMPCorners/" "/man1/bmpcorners.1\n")
  string(FIND "${contents}" "${foreign}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the package holds ${foreign}\n${contents}")
  endif()
endforeach()

# Nothing beyond the C and C++ runtimes (libgcc-s1 is the C++ runtime's unwinder).
run(dpkg-deb --field ${deb} Depends)
string(REGEX MATCHALL "(^|, )[a-z0-9.+-]+" names "${run_output}")
list(TRANSFORM names REPLACE "^, " "")
list(SORT names)
if(NOT names STREQUAL "libc6;libgcc-s1;libstdc++6")
  message(FATAL_ERROR "Depends: ${run_output}")
endif()
run(dpkg-deb --field ${deb} Section Maintainer)
message(STATUS "${run_output}")

# No maintainer scripts: the ldconfig trigger is all the package needs.
run(dpkg-deb --info ${deb})
foreach(script preinst postinst prerm postrm)
  if(run_output MATCHES " ${script} ")
    message(FATAL_ERROR "the package has a ${script} script:\n${run_output}")
  endif()
endforeach()

# lintian: no error. Its warnings and notes are shown.
execute_process(COMMAND lintian --fail-on error ${deb} RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
message(STATUS "lintian (${result}):\n${out}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lintian found errors")
endif()

# Installed into a root of its own. The C and C++ runtimes are the host's, which dpkg
# does not know about there; the package has no maintainer scripts, and its ldconfig
# trigger has no handler in the root.
set(root ${WORK_DIR}/root)
run(dpkg --root=${root} --force-depends --force-script-chrootless --force-not-root -i ${deb})
run(dpkg --root=${root} --status vantrel-bmpcorners)
string(FIND "${run_output}" "Status: install ok installed" at)
if(at EQUAL -1)
  message(FATAL_ERROR "dpkg does not list the package as installed:\n${run_output}")
endif()

# The installed tool: its version, and the job on a picture made by the installed bmpgen.
run(${root}/usr/bin/bmpcorners --version)
if(NOT run_output STREQUAL "bmpcorners ${VERSION}\n")
  message(FATAL_ERROR "bmpcorners --version: ${run_output}")
endif()
run(${root}/usr/bin/bmpgen 8 64 48 ${WORK_DIR}/in.bmp)
run(${root}/usr/bin/bmpcorners -v ${WORK_DIR}/in.bmp ${WORK_DIR}/out.bmp)
if(NOT run_output STREQUAL "${WORK_DIR}/in.bmp: 64 x 48, 8 bits -> ${WORK_DIR}/out.bmp\n")
  message(FATAL_ERROR "bmpcorners -v: ${run_output}")
endif()
run(${root}/usr/bin/bmpcorners --info ${WORK_DIR}/out.bmp)
string(FIND "${run_output}" "\nverdict: loads\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the result does not load:\n${run_output}")
endif()

# The man pages read as man pages, the completion loads from where bash-completion looks.
foreach(page bmpcorners bmpgen)
  run(gzip -dc ${root}/usr/share/man/man1/${page}.1.gz)
  string(FIND "${run_output}" ".TH " at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${page}.1.gz is no man page")
  endif()
endforeach()
run(bash ${SOURCE_DIR}/tests/completion/completion_test.sh
    ${root}/usr/share/bash-completion/completions/bmpcorners ${root}/usr/bin/bmpcorners)

# The Python module from the root, by Debian's Python, on the picture the tool masked
# (lines, not semicolons, between the statements: CMake splits arguments at those).
run(${CMAKE_COMMAND} -E env PYTHONPATH=${root}/usr/lib/python3/dist-packages /usr/bin/python3 -c
    "import sys, vantrel_bmp
r = vantrel_bmp.mask_corners(sys.argv[1], sys.argv[2])
print(r.width, r.height, r.depth, vantrel_bmp.load(sys.argv[2]).depth)"
    ${WORK_DIR}/in.bmp ${WORK_DIR}/python-out.bmp)
if(NOT run_output STREQUAL "64 48 8 8\n")
  message(FATAL_ERROR "the packaged Python module: ${run_output}")
endif()

# Programs that use the library and the module, found in the root.
run(${CMAKE_COMMAND} -DINSTALLED_PREFIX=${root}/usr -DSOURCE_DIR=${SOURCE_DIR}
    -DWORK_DIR=${WORK_DIR}/consumers ${consumer_settings} -DLIBDIR=lib/${multiarch}
    -DVERSION=${VERSION} -P ${SOURCE_DIR}/tests/package/consumers.cmake)
message(STATUS "${run_output}")

# Removed, it leaves nothing behind: no files and no config-files state awaiting a purge.
run(dpkg --root=${root} --force-depends --force-script-chrootless --force-not-root
    --remove vantrel-bmpcorners)
execute_process(COMMAND dpkg --root=${root} --status vantrel-bmpcorners
                OUTPUT_VARIABLE status ERROR_QUIET)
if(NOT status STREQUAL "")
  message(FATAL_ERROR "after dpkg --remove the package is still listed:\n${status}")
endif()
if(EXISTS ${root}/usr/bin/bmpcorners)
  message(FATAL_ERROR "after dpkg --remove /usr/bin/bmpcorners is still there")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
