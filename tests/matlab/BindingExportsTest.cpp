// The binding's file exports exactly its twenty functions (the nineteen and the version), by their
// plain C names, and the
// module-definition file of the portable build gives them their ordinals.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BindingLibrary.h"

namespace {

const std::vector<std::string> exportsByOrdinal = {"cuZEMRA3Dm_GetLastError",
                                                   "cuZEMRA3Dm_GetLastErrorString",
                                                   "cuZEMRA3Dm_Initialize",
                                                   "cuZEMRA3Dm_GetDeviceName",
                                                   "cuZEMRA3Dm_GetDeviceProperties",
                                                   "cuZEMRA3Dm_LoadAnalysis",
                                                   "cuZEMRA3Dm_GetAnalysisInfo",
                                                   "cuZEMRA3Dm_Iterate",
                                                   "cuZEMRA3Dm_GetBenchmarkInfo",
                                                   "cuZEMRA3Dm_GetSensorData",
                                                   "cuZEMRA3Dm_SaveSensorData",
                                                   "cuZEMRA3Dm_ClearSensorBuffer",
                                                   "cuZEMRA3Dm_DumpData",
                                                   "cuZEMRA3Dm_CleanUp",
                                                   "cuZEMRA3Dm_GetWarnings",
                                                   "cuZEMRA3Dm_GetData",
                                                   "cuZEMRA3Dm_PutData",
                                                   "cuZEMRA3Dm_ChooseSolver",
                                                   "cuZEMRA3Dm_GetDeviceCount",
                                                   "cuZEMRA3Dm_GetVersion"};

// The symbols a 64-bit ELF shared library defines for others: global or weak, default or
// protected visibility, defined in one of its sections.
std::set<std::string> DefinedDynamicSymbols(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    if (file.size() < sizeof header)
        throw std::runtime_error("not an ELF file: " + path);
    std::memcpy(&header, file.data(), sizeof header);
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), file.data() + header.e_shoff, header.e_shnum * sizeof(Elf64_Shdr));
    std::set<std::string> names;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM)
            continue;
        const char* strings = file.data() + sections[section.sh_link].sh_offset;
        for (std::size_t i = 0; i < section.sh_size / sizeof(Elf64_Sym); ++i) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + section.sh_offset + i * sizeof symbol, sizeof symbol);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            const int visibility = ELF64_ST_VISIBILITY(symbol.st_other);
            if (symbol.st_shndx != SHN_UNDEF && (binding == STB_GLOBAL || binding == STB_WEAK)
                && (visibility == STV_DEFAULT || visibility == STV_PROTECTED))
                names.insert(strings + symbol.st_name);
        }
    }
    return names;
}

}  // namespace

TEST(BindingExports, TheFileDefinesTheTwentyFunctionsAndNothingElse)
{
    const std::set<std::string> expected(exportsByOrdinal.begin(), exportsByOrdinal.end());
    EXPECT_EQ(DefinedDynamicSymbols(std::string(ZEMRA_BIN_DIR) + "/libcuZEMRA3Dm.so"), expected);
}

TEST(BindingExports, EveryFunctionIsFoundByItsPlainName)
{
    BindingLibrary lib(ZEMRA_FAKE_SOLVER);
    for (const std::string& name : exportsByOrdinal)
        EXPECT_NE(lib.Symbol(name.c_str()), nullptr) << name;
    // Only through its dependency: the solver's own functions are not the binding's.
    EXPECT_EQ(DefinedDynamicSymbols(std::string(ZEMRA_BIN_DIR) + "/libcuZEMRA3Dm.so").count("cuZEMRA3DSolver_Iterate"),
              0u);
}

TEST(BindingExports, TheModuleDefinitionGivesOrdinalsOneToTwentyInOrder)
{
    std::ifstream in(ZEMRA_BINDING_DEF);
    ASSERT_TRUE(in) << ZEMRA_BINDING_DEF;
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "LIBRARY cuZEMRA3Dm");
    std::getline(in, line);
    EXPECT_EQ(line, "EXPORTS");
    std::vector<std::pair<std::string, std::string>> entries;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, ordinal;
        if (fields >> name >> ordinal)
            entries.emplace_back(name, ordinal);
    }
    ASSERT_EQ(entries.size(), exportsByOrdinal.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].first, exportsByOrdinal[i]);
        EXPECT_EQ(entries[i].second, std::string("@").append(std::to_string(i + 1)));
    }
}
