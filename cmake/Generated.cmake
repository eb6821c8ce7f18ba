# Sources generated at build time from schema/ (nothing generated is kept in the repo).
set(QUORVALE_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(QUORVALE_GENERATED_SOURCES "")
file(MAKE_DIRECTORY ${QUORVALE_GENERATED_DIR})
