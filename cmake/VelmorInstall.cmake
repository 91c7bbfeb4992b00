# What `cmake --install` puts in place: the library, Velmor.h, the velmor tool, and the files that
# let other projects find the library (a CMake package; velmor.pc on Linux, velmor.def on Windows).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELMOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velmor)
# The README of the binary packages: at the top of a Windows ZIP, in the doc folder on Linux.
if(WIN32)
  set(VELMOR_README_DIR .)
else()
  set(VELMOR_README_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmor)
endif()

if(WIN32)
  enable_language(RC)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/package/velmor.rc.in
    ${PROJECT_BINARY_DIR}/generated/velmor.rc @ONLY)
  target_sources(velmor PRIVATE ${PROJECT_BINARY_DIR}/generated/velmor.rc)
else()
  set_target_properties(velmor PROPERTIES VERSION ${PROJECT_VERSION}
                                          SOVERSION ${PROJECT_VERSION_MAJOR})
  # The installed tool finds the library under any prefix, the package's own included.
  set_target_properties(velmor_tool PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

install(TARGETS velmor EXPORT VelmorTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS velmor_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/Velmor.h ${VELMOR_VERSION_HEADER}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The Linux guest's set-up, which makes the files of `velmor init --example vexpress-a9-linux`
# that no package holds (Debian's kernel, its initramfs): beside the tool's shared data on Linux,
# in scripts\ of the ZIPs (it runs on Debian, or in its WSL, for the Windows boards).
if(WIN32)
  set(VELMOR_SCRIPTS_DIR scripts)
else()
  set(VELMOR_SCRIPTS_DIR ${CMAKE_INSTALL_DATAROOTDIR}/velmor)
endif()
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/setup-linux-guest.sh DESTINATION ${VELMOR_SCRIPTS_DIR})
if(WIN32)
  # Beside the import library: hosts built with other toolchains make their own from it.
  install(FILES ${PROJECT_SOURCE_DIR}/velmor.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(EXPORT VelmorTargets NAMESPACE Velmor:: DESTINATION ${VELMOR_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/VelmorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/VelmorConfig.cmake INSTALL_DESTINATION ${VELMOR_CMAKE_DIR})
# The exports and the record are fixed for a major version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VelmorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/VelmorConfig.cmake
  ${PROJECT_BINARY_DIR}/package/VelmorConfigVersion.cmake DESTINATION ${VELMOR_CMAKE_DIR})

if(NOT WIN32)
  # Relative to the file itself, so an installed tree can be moved, as the CMake package can.
  file(RELATIVE_PATH VELMOR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" VELMOR_PC_TO_PREFIX "${VELMOR_PC_TO_PREFIX}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/package/velmor.pc.in
    ${PROJECT_BINARY_DIR}/package/velmor.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/velmor.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# The Windows packages carry the examples in their Windows form (the ones velmor init writes)
# and a quick start in the README.
set(VELMOR_QUICK_START "")
if(WIN32)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/package/windows-quick-start.txt VELMOR_QUICK_START)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/package/windows-quick-start.txt)
  install(DIRECTORY ${VELMOR_EXAMPLE_STAGE}/ DESTINATION examples)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/README.txt.in
  ${PROJECT_BINARY_DIR}/package/README.txt @ONLY)
if(WIN32)
  # Notepad and the other Windows readers want CR LF line ends, the quick start's lines too.
  file(READ ${PROJECT_BINARY_DIR}/package/README.txt readme)
  string(REPLACE "\r\n" "\n" readme "${readme}")
  string(REPLACE "\n" "\r\n" readme "${readme}")
  file(WRITE ${PROJECT_BINARY_DIR}/package/README.txt "${readme}")
endif()
install(FILES ${PROJECT_BINARY_DIR}/package/README.txt DESTINATION ${VELMOR_README_DIR})
