#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Reader/Reader.h"

// A fresh directory per test for small analysis files; removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "zemra_reader_";
        if (info)
            name += std::string(info->test_suite_name()) + "_" + info->name() + "_";
        for (char& c : name)
            if (c == '/')
                c = '_';
        dir = std::filesystem::temp_directory_path() / (name + std::to_string(rd()));
        std::filesystem::create_directories(dir);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string Write(const std::string& name, const std::string& content) const
    {
        const auto p = dir / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

// Outcome of reading a file: the error code (0 on success) and message.
struct ReadResult {
    int code = 0;
    std::string message;
};

inline ReadResult ReadInto(Model& model, const std::string& path, bool cubesOnly = false, bool doublePrecision = true)
{
    ReadResult r;
    try {
        Reader reader(path, cubesOnly);
        reader.Execute(&model, doublePrecision);
    } catch (const Exception& e) {
        r.code = e.code();
        r.message = e.what();
    }
    return r;
}

// The position prefix the reader puts before every message raised while a file is read.
inline std::string At(const std::string& file, int line, int column, const std::string& text)
{
    return "Error in file \"" + file + "\", line " + std::to_string(line) + ", column " + std::to_string(column) + ":\n"
           + text;
}

// The three sections every analysis starts with: steel as material 1, aluminium as 2, and two cubes.
inline const char* CoreSections()
{
    return "ANALYSIS\n"
           "  CellSize = 0.5\n"
           "  TimeStep = 1\n"
           "END\n"
           "MATERIALS\n"
           "  1 0 \"steel\" 7.85e-3 5.9e6 3.2e6\n"
           "  2 0 \"alu\" 2.7e-3 6.3e6 3.1e6\n"
           "END\n"
           "CUBES\n"
           "  Count 2\n"
           "  Format 0\n"
           "  DATA\n"
           "    0 0 0 1\n"
           "    1 0 0 2\n"
           "  END\n"
           "END\n";
}

// An actuator and a sensor, enough for a complete analysis.
inline const char* MinimalExcitationAndSensor()
{
    return "ACTUATOR\n"
           "  Shape point  Position 0 0 0  Input definition  Method force  Direction u\n"
           "  Type fullpulse  Waveform sine  Envelope none  Frequency 100  Duration 10  Phase 0\n"
           "END\n"
           "SENSOR\n"
           "  ID 1  Shape point  Position 1 0 0  Output u  FileName \"s1.txt\"\n"
           "END\n";
}
