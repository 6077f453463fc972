# Run by CPack for each generator: refuses to make a Debian package for a
# target whose architecture the configuration could not name.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(FATAL_ERROR "Unknown Debian architecture of the target; set CPACK_DEBIAN_PACKAGE_ARCHITECTURE.")
endif()
