// The solver library's exports as Windows hosts bind them: by name and by ordinal, both leading to
// the same function.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {
// Loads the solver library and looks up each table entry twice, by name and by ordinal, expecting
// one address from both. The table is the contract with hosts that bind by number: renumbering an
// entry breaks them even if its name stays.
struct Export {
    int ordinal;
    const char* name;
};

const Export solverExports[] = {
    {1, "cuZEMRA3DSolver_GetLastError"},
    {2, "cuZEMRA3DSolver_GetLastErrorString"},
    {3, "cuZEMRA3DSolver_Initialize"},
    {4, "cuZEMRA3DSolver_GetDeviceInfo"},
    {5, "cuZEMRA3DSolver_LoadAnalysis"},
    {6, "cuZEMRA3DSolver_GetAnalysisInfo"},
    {7, "cuZEMRA3DSolver_Iterate"},
    {8, "cuZEMRA3DSolver_GetBenchmarkInfo"},
    {9, "cuZEMRA3DSolver_GetSensorData"},
    {10, "cuZEMRA3DSolver_SaveSensorData"},
    {11, "cuZEMRA3DSolver_ClearSensorBuffer"},
    {12, "cuZEMRA3DSolver_DumpData"},
    {13, "cuZEMRA3DSolver_CleanUp"},
    {14, "cuZEMRA3DSolver_GetWarnings"},
    {15, "cuZEMRA3DSolver_GetData"},
    {16, "cuZEMRA3DSolver_PutData"},
    {17, "cuZEMRA3DSolver_ChooseSolver"},
    {18, "cuZEMRA3DSolver_GetDeviceCount"},
    {19, "cuZEMRA3DSolver_WriteSnapshot"},
    {20, "cuZEMRA3DSolver_GetVersion"},
    {21, "cuZEMRA3DSolver_CheckAnalysis"},
    {22, "cuZEMRA3DSolver_StableTimeStep"},
    {23, "cuZEMRA3DSolver_GetSensorCount"},
    {24, "cuZEMRA3DSolver_GetSensorInfo"},
    {25, "cuZEMRA3DSolver_GetMaterialCount"},
    {26, "cuZEMRA3DSolver_GetMaterialInfo"},
    {27, "cuZEMRA3DSolver_CheckField"},
    {100, "__cuZEMRA3DSolver_SetError"},
    {101, "__cuZEMRA3DSolver_SetCallbacks"},
};
}  // namespace

// The ordinals form two runs, 1 to 27 and 100 to 101. The probes at the end sit on their borders:
// 28 just after the first, 99 just before the second and 102 just after it. An export added at one
// of these needs a table entry and a new probe.
TEST(ExportOrdinals, SolverLibraryExportsEachFunctionByNameAndOrdinal)
{
    const std::string file = std::string(ZEMRA_BIN_DIR) + "/cuZEMRA3D.dll";
    HMODULE library = LoadLibraryA(file.c_str());
    ASSERT_NE(library, nullptr) << file << ": error " << GetLastError();
    for (const auto& e : solverExports) {
        FARPROC byName = GetProcAddress(library, e.name);
        FARPROC byOrdinal = GetProcAddress(library, MAKEINTRESOURCEA(e.ordinal));
        // Needed beside the comparison below: if both lookups failed, null would equal null and
        // the entry would pass.
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byOrdinal, byName) << e.name << " at ordinal " << e.ordinal;
    }
    // Nothing else is exported at the ordinals in between.
    for (int ordinal : {28, 99, 102})
        EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    FreeLibrary(library);
}
