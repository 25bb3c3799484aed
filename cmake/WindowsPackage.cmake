# windows_package: the Windows files and a short README in one zip, build/windows/zemra3d-windows.zip.
set(package_dir ${CMAKE_BINARY_DIR}/package/zemra3d-windows)
set(package_zip ${CMAKE_BINARY_DIR}/zemra3d-windows.zip)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(package_targets cuZEMRA3DSolver cuZEMRA3DReader zemra3d)
foreach(optional cuZEMRA3Dm meshvox)
  if(TARGET ${optional})
    list(APPEND package_targets ${optional})
  endif()
endforeach()
set(package_files ${ZEMRA_WINDOWS_RUNTIME_DLLS})
foreach(target ${package_targets})
  list(APPEND package_files $<TARGET_FILE:${target}>)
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
add_custom_target(windows_package
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_dir} ${package_zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/bin ${package_dir}/examples
    COMMAND ${CMAKE_COMMAND} -E copy ${package_files} ${package_dir}/bin
    COMMAND ${CMAKE_COMMAND} -E copy ${src}/cuZEMRA3DSolver/main/cuZEMRA3DSolver.def ${src}/matlab/cuZEMRA3Dm.def ${package_dir}/bin
    ${copy_headers}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/examples/plate ${package_dir}/examples/plate
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/cmake/windows-README.txt ${package_dir}/README.txt
    COMMAND ${CMAKE_COMMAND} -E tar cf ${package_zip} --format=zip zemra3d-windows
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
    DEPENDS ${package_targets}
    COMMENT "Packing ${package_zip}"
    VERBATIM)
