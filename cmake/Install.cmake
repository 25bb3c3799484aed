# cmake --install <build> --prefix P: the libraries, the programs, the public C headers, a CMake
# package (find_package(ZEMRA3D)), a pkg-config file (zemra3d), the Python package's source and the
# examples. Every installed binary finds its neighbours through a RUNPATH relative to $ORIGIN, so
# a copy of the whole prefix works wherever it lands.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZEMRA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zemra3d)
set(ZEMRA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZEMRA3D)
set(ZEMRA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/zemra3d)
file(RELATIVE_PATH zemra_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH zemra_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" zemra_pc_to_prefix "${zemra_pc_to_prefix}")
file(RELATIVE_PATH zemra_python_to_lib ${CMAKE_INSTALL_FULL_DATADIR}/zemra3d/python ${CMAKE_INSTALL_FULL_LIBDIR})

set(zemra_libraries cuZEMRA3DReader cuZEMRA3DSolver cuZEMRA3Dm)
set(zemra_programs zemra3d meshvox)
foreach(optional Blockview Runwatch)
  if(TARGET ${optional})
    list(APPEND zemra_programs ${optional})
  endif()
endforeach()
set_target_properties(${zemra_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(${zemra_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${zemra_bin_to_lib}")
install(TARGETS ${zemra_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${zemra_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The C interfaces, in the folders their includes name.
foreach(header cuZEMRA3DSolver/main/cuZEMRA3DSolver.h cuZEMRA3DSolver/main/cuZEMRA3DSolverState.h
        cuZEMRA3DSolver/main/cuZEMRA3DSolverTypes.h cuZEMRA3DSolver/includes/structures/DeviceInfo.h
        matlab/cuZEMRA3Dm.h)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/src/${header} DESTINATION ${ZEMRA_INSTALL_INCLUDEDIR}/${folder})
endforeach()
install(FILES ${ZEMRA_GENERATED_INCLUDE}/basic_types/Version.h DESTINATION ${ZEMRA_INSTALL_INCLUDEDIR}/basic_types)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZEMRA3DConfig.cmake.in
    ${CMAKE_BINARY_DIR}/install/ZEMRA3DConfig.cmake INSTALL_DESTINATION ${ZEMRA_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_BINDIR ZEMRA_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/ZEMRA3DConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/ZEMRA3DConfig.cmake ${CMAKE_BINARY_DIR}/install/ZEMRA3DConfigVersion.cmake
        DESTINATION ${ZEMRA_INSTALL_CMAKEDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/zemra3d.pc.in ${CMAKE_BINARY_DIR}/install/zemra3d.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/zemra3d.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${ZEMRA_INSTALL_DATADIR}/examples)

# The Python package's source and a layout file that points it at this prefix's libraries, for
# pip install <prefix>/share/zemra3d/python (see python/zemra3d/_layout.py).
set(zemra_python ${CMAKE_SOURCE_DIR}/python)
install(FILES ${zemra_python}/pyproject.toml ${zemra_python}/setup.py ${zemra_python}/README.md
        DESTINATION ${ZEMRA_INSTALL_DATADIR}/python)
install(DIRECTORY ${zemra_python}/zemra3d DESTINATION ${ZEMRA_INSTALL_DATADIR}/python
        FILES_MATCHING PATTERN "*.py" PATTERN "_installed.py" EXCLUDE PATTERN "__pycache__" EXCLUDE)
file(WRITE ${CMAKE_BINARY_DIR}/install/zemra3d-layout.json
     "{\"version\": \"${PROJECT_VERSION}\", \"library_dirs\": [\"${zemra_python_to_lib}\"]}\n")
install(FILES ${CMAKE_BINARY_DIR}/install/zemra3d-layout.json DESTINATION ${ZEMRA_INSTALL_DATADIR}/python)
