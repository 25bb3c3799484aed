// The MATLAB binding as Windows builds it: it imports the solver library by ordinal alone, and a
// program that loads it and binds its functions by ordinal runs a short analysis through it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <set>
#include <string>
#include <vector>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolver.h"
#include "matlab/cuZEMRA3Dm.h"

namespace {

// Checks the binding DLL in two ways: by reading the import table of the loaded image, and by
// running an analysis through function pointers fetched by ordinal. Module owns a loaded library
// for the length of a test, so pointers taken from it are good only while it is in scope. The
// second test runs the plate through the binding, copies the samples, cleans up, then repeats the
// run directly in the solver library that the binding pulled into the process. The two runs share
// that one library, so the first must be cleaned up before the second loads.
class Module {
public:
    explicit Module(const std::string& file) : handle(LoadLibraryA(file.c_str())), error(GetLastError()) {}
    ~Module()
    {
        if (handle)
            FreeLibrary(handle);
    }
    // Two copies would each call FreeLibrary for one LoadLibraryA, so copying is ruled out.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    template <typename F>
    F At(int ordinal) const
    {
        // MAKEINTRESOURCEA puts the ordinal where the name pointer would go, which is how
        // GetProcAddress tells the two apart. An ordinal that is not exported gives null, so
        // callers test the result before calling it.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, MAKEINTRESOURCEA(ordinal))));
    }
    template <typename F>
    F Named(const char* name) const
    {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
    }

    // Must stay declared before error: members are initialised in declaration order, and
    // GetLastError has to run after LoadLibraryA.
    HMODULE handle;
    // Means something only when handle is null.
    DWORD error;
};

// What the loaded module's import table asks of `dll`: ordinals, and names where it imports by name.
void imports(HMODULE module, const char* dll, std::set<int>& ordinals, std::vector<std::string>& names)
{
    // A module handle is the address the image is mapped at, so the table offsets below, which are
    // relative to the image, are simply added to it.
    auto* base = reinterpret_cast<const unsigned char*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The descriptor array carries no count; an entry whose Name is zero ends it.
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); d->Name; ++d) {
        // Library names in import tables vary in case, hence the comparison that ignores it.
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0)
            continue;
        // OriginalFirstThunk still holds what was asked for. The loader has overwritten the
        // FirstThunk array with resolved addresses, from which neither ordinal nor name could be
        // read. A zero entry ends the list.
        for (auto* t = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + d->OriginalFirstThunk); t->u1.AddressOfData;
             ++t) {
            // The top bit of the 64-bit entry marks an import by ordinal, held in the low 16 bits;
            // otherwise the entry is the offset of a hint and name.
            if (IMAGE_SNAP_BY_ORDINAL64(t->u1.Ordinal))
                ordinals.insert(static_cast<int>(IMAGE_ORDINAL64(t->u1.Ordinal)));
            else
                names.push_back(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + t->u1.AddressOfData)->Name);
        }
    }
}

}  // namespace

TEST(BindingOrdinals, BindingImportsTheSolverLibraryByOrdinalOnly)
{
    Module binding(std::string(ZEMRA_BIN_DIR) + "/cuZEMRA3Dm.dll");
    ASSERT_NE(binding.handle, nullptr) << "error " << binding.error;
    std::set<int> ordinals;
    std::vector<std::string> names;
    imports(binding.handle, "cuZEMRA3D.dll", ordinals, names);
    // The message is evaluated only on failure, when names has a first element.
    EXPECT_TRUE(names.empty()) << "imported by name: " << names.front();
    ASSERT_FALSE(ordinals.empty());
    EXPECT_GE(*ordinals.begin(), 1);
    // Only the public functions: the eighteen and the version (20).
    EXPECT_TRUE(ordinals.erase(20)) << "the version";
    // Works because 20 was erased just before: the largest ordinal left is then at most 18, and an
    // import of 19 or of 21 and above fails here.
    EXPECT_LE(*ordinals.rbegin(), 18) << "only the public functions";
    // Every function the binding forwards to: all but the device count's and the error's own.
    EXPECT_GE(ordinals.size(), 17u);
}

TEST(BindingOrdinals, ShortAnalysisThroughTheBindingBoundByOrdinal)
{
    Module binding(std::string(ZEMRA_BIN_DIR) + "/cuZEMRA3Dm.dll");
    ASSERT_NE(binding.handle, nullptr) << "error " << binding.error;
    // The binding's own ordinals, as a MATLAB script may bind them.
    auto lastError = binding.At<decltype(&cuZEMRA3Dm_GetLastErrorString)>(2);
    // decltype only takes the type from the header and makes no reference to the function, so the
    // test itself need not link to the binding.
    auto initialize = binding.At<decltype(&cuZEMRA3Dm_Initialize)>(3);
    auto load = binding.At<decltype(&cuZEMRA3Dm_LoadAnalysis)>(6);
    auto iterate = binding.At<decltype(&cuZEMRA3Dm_Iterate)>(8);
    auto sensorData = binding.At<decltype(&cuZEMRA3Dm_GetSensorData)>(10);
    auto cleanUp = binding.At<decltype(&cuZEMRA3Dm_CleanUp)>(14);
    auto chooseSolver = binding.At<decltype(&cuZEMRA3Dm_ChooseSolver)>(18);
    auto version = binding.At<decltype(&cuZEMRA3Dm_GetVersion)>(20);
    ASSERT_TRUE(lastError && initialize && load && iterate && sensorData && cleanUp && chooseSolver && version);
    EXPECT_STREQ(version(), ZEMRA3D_VERSION) << "the solver library's version, bound by ordinal 20";

    const std::string analysis = std::string(ZEMRA_EXAMPLES) + "/plate/plate.txt";
    ASSERT_EQ(initialize(false), 0) << lastError();
    ASSERT_EQ(chooseSolver(1, 2, 0, 0), 0) << lastError();  // the CPU solver, two threads
    ASSERT_EQ(load(true, 0, analysis.c_str()), 0) << lastError();
    ASSERT_EQ(iterate(60), 60) << lastError();
    const cuZEMRA3Dm_SensorData* record = sensorData(1);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->rows, 60);
    ASSERT_EQ(record->columns, 2u);
    ASSERT_EQ(record->isDouble, 1);
    const auto* samples = static_cast<const double*>(record->data);
    // Copied before cleanUp so that the later comparison does not depend on the library's buffer.
    // 60 rows of 2 columns make the 120 values; the checks above guard both that length and the
    // cast to double.
    const std::vector<double> throughBinding(samples, samples + 120);
    ASSERT_EQ(cleanUp(), 0) << lastError();

    // The same run through the solver library the binding imported, bound by name: the binding
    // forwards, so the samples are the same bits.
    HMODULE solver = GetModuleHandleA("cuZEMRA3D.dll");
    ASSERT_NE(solver, nullptr) << "the binding loaded the solver library under its file name";
    auto bind = [solver](auto& function, const char* name) {
        // function is a reference, so its decltype is a reference type too; the cast needs the
        // plain pointer type beneath it.
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            reinterpret_cast<void*>(GetProcAddress(solver, name)));
    };
    decltype(&cuZEMRA3DSolver_LoadAnalysis) solverLoad;
    decltype(&cuZEMRA3DSolver_Iterate) solverIterate;
    decltype(&cuZEMRA3DSolver_GetSensorData) solverData;
    decltype(&cuZEMRA3DSolver_CleanUp) solverCleanUp;
    bind(solverLoad, "cuZEMRA3DSolver_LoadAnalysis");
    bind(solverIterate, "cuZEMRA3DSolver_Iterate");
    bind(solverData, "cuZEMRA3DSolver_GetSensorData");
    bind(solverCleanUp, "cuZEMRA3DSolver_CleanUp");
    ASSERT_TRUE(solverLoad && solverIterate && solverData && solverCleanUp);
    // Same arguments as through the binding, and no solver is chosen again.
    solverLoad(true, 0, analysis.c_str());
    ASSERT_EQ(solverIterate(60), 60);
    bool isDouble = false;
    uint32_t columns = 0;
    int32_t rows = 0;
    const auto* direct = static_cast<const double*>(solverData(1, &isDouble, &columns, &rows));
    ASSERT_EQ(rows, 60);
    ASSERT_NE(direct, nullptr);
    // Compares bits, with no tolerance: even 0.0 against -0.0 would fail.
    EXPECT_EQ(std::memcmp(direct, throughBinding.data(), 120 * sizeof(double)), 0);
    double largest = 0;
    for (double v : throughBinding)
        largest = std::max(largest, std::abs(v));
    // Without this, two records of nothing but zeros would pass as equal.
    EXPECT_GT(largest, 0.0) << "the burst reaches sensor 1 within 60 steps";
    solverCleanUp();
}
