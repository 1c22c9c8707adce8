# `cmake --build --preset windows --target package`: the player's zip, laid out for the game folder
# (hapticfeed.asi at the top, DualSense/ beside it). On Linux: a .deb of padrelay with its udev rule and
# manual page.
set(CPACK_PACKAGE_NAME padrelay)
set(CPACK_PACKAGE_VENDOR "hapticbridge")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Game events as DualSense adaptive triggers and light bar")
set(CPACK_PACKAGE_CONTACT "hapticbridge maintainers <maintainers@hapticbridge.invalid>")
# The packages ship the binaries stripped by the toolchain's own strip (CMAKE_STRIP: the cross
# x86_64-w64-mingw32-strip for Windows): most of an unstripped padrelay.exe is debug sections. The
# build folder keeps them unstripped, for reading crash reports.
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME hapticfeed-padrelay-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # One package of both components: the program with its manual page, and the udev rule, which lands
  # in /usr/lib/udev/rules.d under the package's prefix.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified udev)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  # padrelay opens the controller through the system's hidapi (hidraw backend).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libhidapi-hidraw0, libc6, libstdc++6")
endif()

include(CPack)
