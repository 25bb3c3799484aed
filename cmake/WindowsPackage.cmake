# windows_package: the Windows files in one zip, build/windows/zemra3d-<version>-windows.zip: the
# programs and libraries (stripped, with the compiler's run-time DLLs), the C headers, the MATLAB
# prototype, its thunk library and loader, the Python package, the plate example and a README with
# CR LF line ends.
set(package_name zemra3d-${PROJECT_VERSION}-windows)
set(package_dir ${CMAKE_BINARY_DIR}/package/${package_name})
set(package_zip ${CMAKE_BINARY_DIR}/${package_name}.zip)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(package_targets cuZEMRA3DSolver cuZEMRA3DReader zemra3d)
foreach(optional cuZEMRA3Dm cuZEMRA3Dm_thunk meshvox)
  if(TARGET ${optional})
    list(APPEND package_targets ${optional})
  endif()
endforeach()
set(package_files ${ZEMRA_WINDOWS_RUNTIME_DLLS})
set(stripped_files)
foreach(dll ${ZEMRA_WINDOWS_RUNTIME_DLLS})
  get_filename_component(name ${dll} NAME)
  list(APPEND stripped_files ${package_dir}/bin/${name})
endforeach()
foreach(target ${package_targets})
  list(APPEND package_files $<TARGET_FILE:${target}>)
  list(APPEND stripped_files ${package_dir}/bin/$<TARGET_FILE_NAME:${target}>)
endforeach()
set(src ${CMAKE_SOURCE_DIR}/src)
# The C interfaces with the folders their includes name.
set(package_headers cuZEMRA3DSolver/main/cuZEMRA3DSolver.h cuZEMRA3DSolver/main/cuZEMRA3DSolverState.h
    cuZEMRA3DSolver/main/cuZEMRA3DSolverTypes.h cuZEMRA3DSolver/includes/structures/DeviceInfo.h matlab/cuZEMRA3Dm.h)
set(copy_headers)
foreach(header ${package_headers})
  get_filename_component(folder ${header} DIRECTORY)
  list(APPEND copy_headers COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/include/${folder}
       COMMAND ${CMAKE_COMMAND} -E copy ${src}/${header} ${package_dir}/include/${folder})
endforeach()
list(APPEND copy_headers COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/include/basic_types
     COMMAND ${CMAKE_COMMAND} -E copy ${ZEMRA_GENERATED_INCLUDE}/basic_types/Version.h ${package_dir}/include/basic_types)

# The README as Windows editors expect it, with the version filled in.
file(READ ${CMAKE_CURRENT_LIST_DIR}/windows-README.txt readme)
string(REPLACE "@VERSION@" "${PROJECT_VERSION}" readme "${readme}")
string(REPLACE "\n" "\r\n" readme "${readme}")
file(WRITE ${CMAKE_BINARY_DIR}/package/README.txt "${readme}")
# The Python package finds the libraries in bin\ beside its folder (python/zemra3d/_layout.py).
file(WRITE ${CMAKE_BINARY_DIR}/package/zemra3d-layout.json
     "{\"version\": \"${PROJECT_VERSION}\", \"library_dirs\": [\"../bin\"]}\n")
file(GLOB package_python_modules CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/zemra3d/*.py)
list(REMOVE_ITEM package_python_modules ${CMAKE_SOURCE_DIR}/python/zemra3d/_installed.py)

add_custom_target(windows_package
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_dir} ${package_zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/bin ${package_dir}/examples ${package_dir}/python/zemra3d
    COMMAND ${CMAKE_COMMAND} -E copy ${package_files} ${package_dir}/bin
    # Symbols serve no user: the run-time DLLs shrink to a tenth (libstdc++ 23.7 MB to 2 MB).
    COMMAND ${CMAKE_STRIP} --strip-all ${stripped_files}
    COMMAND ${CMAKE_COMMAND} -E copy ${src}/cuZEMRA3DSolver/main/cuZEMRA3DSolver.def ${src}/matlab/cuZEMRA3Dm.def
            ${src}/matlab/cuZEMRA3Dm_proto.m ${src}/matlab/cuZEMRA3Dm_load.m ${package_dir}/bin
    ${copy_headers}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/examples/plate ${package_dir}/examples/plate
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/python/pyproject.toml ${CMAKE_SOURCE_DIR}/python/setup.py
            ${CMAKE_SOURCE_DIR}/python/README.md ${CMAKE_BINARY_DIR}/package/zemra3d-layout.json ${package_dir}/python
    COMMAND ${CMAKE_COMMAND} -E copy ${package_python_modules} ${package_dir}/python/zemra3d
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/package/README.txt ${package_dir}/README.txt
    COMMAND ${CMAKE_COMMAND} -E tar cf ${package_zip} --format=zip ${package_name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
    DEPENDS ${package_targets}
    COMMENT "Packing ${package_zip}"
    VERBATIM)
