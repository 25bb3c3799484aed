# The Windows build of the tests, cross-compiled and run under Wine (the toolchain's emulator): the
# reader, the solver, the device layer and the platform layer, plus the Windows-only programs below.

# Test sources that cannot apply on Windows, with the reason.
set(ZEMRA_WINDOWS_LEFT_OUT
    # MAT files read back with libmatio, which Debian does not build for mingw; fork, mount
    # namespaces, /dev/full and per-process file-size limits, which Windows does not have.
    cuZEMRA3DSolver/Recording/DumpFilesTest.cpp cuZEMRA3DSolver/Recording/SensorFileTest.cpp
    cuZEMRA3DSolver/Recording/SensorRoundTripTest.cpp cuZEMRA3DSolver/Recording/OutputFileTest.cpp
    # Built for Linux only: mkfifo and pipes of two gigabytes.
    cuZEMRA3DReader/RobustnessTest.cpp
    # Forks processes that hold and abandon the POSIX objects; WindowsMirrorTest covers Windows.
    platform/StateMirrorTest.cpp)

# Cases of the remaining files that need what Windows lacks (gtest filter patterns), with the reason.
set(ZEMRA_WINDOWS_FILTERED
    # symbolic links (Windows grants them only with a privilege)
    Lexer.RepeatedIncludeUnderAnotherName ReaderCoreSections.DotDotAfterASymbolicLinkResolvesThroughTheLink
    # removes the working directory, which Windows does not allow
    ReaderCoreSections.RelativePathWithoutWorkingDirectoryCannotBeResolved
    # runs the Linux build of Octave to write its MAT files
    ResultsReaderTest.MatFilesFromOctave)

# One Wine prefix for the whole run, made on first use.
set(ZEMRA_WINE_ENVIRONMENT WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all)

# Wine starts for every test process: one process a test program, not one a case. The time-out
# only catches a hang: the solver program alone runs minutes on a slow or loaded machine.
function(zemra_windows_test name)
  target_include_directories(test_${name} BEFORE PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/windows)
  target_compile_options(test_${name} PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/support/windows/PosixShim.h)
  # M_PI and friends, which strict C++ hides in mingw's math.h.
  target_compile_definitions(test_${name} PRIVATE _USE_MATH_DEFINES)
  string(JOIN ":" filter ${ZEMRA_WINDOWS_FILTERED})
  add_test(NAME ${name} COMMAND test_${name} --gtest_filter=-${filter})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 ENVIRONMENT "${ZEMRA_WINE_ENVIRONMENT}")
endfunction()

zemra_test_area(cuZEMRA3DReader cuZEMRA3DReaderObjects)
zemra_test_area(cuZEMRA3DSolver cuZEMRA3DSolverObjects)
add_dependencies(test_cuZEMRA3DSolver cuZEMRA3DSolver)
zemra_test_area(cudahost cudahost)
zemra_test_area(platform zemra_platform)

# Windows only: the named objects, the export table by ordinal, and programs run as a user would.
file(GLOB windows_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp)
add_executable(test_windows ${windows_sources})
target_link_libraries(test_windows PRIVATE zemra_platform meshvoxObjects GTest::gtest GTest::gtest_main)
target_include_directories(test_windows PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(test_windows PRIVATE ZEMRA_EXAMPLES="${CMAKE_SOURCE_DIR}/examples"
                           ZEMRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                           ZEMRA_HOST_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/host/data")
# A host that ends without unloading the solver library.
add_executable(EndWithAnalysisLoaded ${CMAKE_CURRENT_SOURCE_DIR}/windows/programs/EndWithAnalysisLoaded.cpp)
target_link_libraries(EndWithAnalysisLoaded PRIVATE cuZEMRA3DSolver)
add_dependencies(test_windows zemra3d meshvox cuZEMRA3DSolver cuZEMRA3Dm EndWithAnalysisLoaded)
add_test(NAME windows COMMAND test_windows)
set_tests_properties(windows PROPERTIES TIMEOUT 900 ENVIRONMENT "${ZEMRA_WINE_ENVIRONMENT}")
