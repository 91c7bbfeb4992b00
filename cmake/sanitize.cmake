# sanitize.cmake: VELMOR_SANITIZE builds the whole tree, library and tests, with the compiler's
# run-time checkers: "address,undefined" or "thread" (empty: none). Linux builds only.
set(VELMOR_SANITIZE "" CACHE STRING "Sanitizers for a Linux build: address,undefined | thread")
if(VELMOR_SANITIZE)
  if(WIN32)
    message(FATAL_ERROR "VELMOR_SANITIZE is for the Linux build only")
  endif()
  if(VELMOR_SANITIZE MATCHES "thread" AND VELMOR_SANITIZE MATCHES "address")
    message(FATAL_ERROR "VELMOR_SANITIZE: thread cannot be combined with address")
  endif()
  # Every report stops the program, so a test can never pass over one.
  add_compile_options(-fsanitize=${VELMOR_SANITIZE} -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VELMOR_SANITIZE})
endif()
