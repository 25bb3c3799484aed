# The project's one version (project(VERSION) at the top) as basic_types/Version.h in the build
# tree, on every target's include path.
set(ZEMRA_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${ZEMRA_GENERATED_INCLUDE}/basic_types/Version.h @ONLY)
include_directories(${ZEMRA_GENERATED_INCLUDE})
