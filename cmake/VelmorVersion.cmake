# The library's version, set once by project(): a generated header for the code, and the
# INTERFACE target velmor_version that reaches it.
set(VELMOR_VERSION_HEADER ${PROJECT_BINARY_DIR}/generated/velmor_version.h)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/velmor_version.h.in ${VELMOR_VERSION_HEADER} @ONLY)
add_library(velmor_version INTERFACE)
target_include_directories(velmor_version INTERFACE
  $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)
