# Run by cpack once the Debian package is made (CPACK_POST_BUILD_SCRIPTS): CPack gives a
# package with a library under /usr/lib postinst and postrm scripts that call ldconfig,
# and has no switch to leave them out. The ldconfig trigger (triggers) already refreshes
# the library cache, and a postrm, even one that does nothing, keeps a removed package in
# dpkg's config-files state ("rc" in dpkg -l) until it is purged. The package is rebuilt
# here with dpkg-deb, without them; its files and its other control files stay as they are.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
