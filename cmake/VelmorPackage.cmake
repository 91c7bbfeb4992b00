# Release packages made with CPack (scripts/package.sh runs it for every build): a ZIP for each
# Windows build, a .deb for the Linux build. Both hold what VelmorInstall.cmake installs.
set(CPACK_PACKAGE_NAME velmor)
set(CPACK_PACKAGE_VENDOR Velmor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Velmor developers <velmor@localhost>")
set(CPACK_RESOURCE_FILE_README ${PROJECT_BINARY_DIR}/package/README.txt)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Velmor-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  # The dependencies come from the ELF files themselves; the shlibs file and the ldconfig trigger
  # let the system and other packages find the library.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # libX11 is loaded at run time when a display is there (the emulator window); QEMU and its
  # image tool are what the configurations start.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libx11-6")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qemu-system-arm, qemu-utils")
endif()

include(CPack)
