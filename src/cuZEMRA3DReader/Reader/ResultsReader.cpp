#include "cuZEMRA3DReader/Reader/ResultsReader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"
#include "cuZEMRA3DReader/Results/ResultsMat.h"
#include "cuZEMRA3DReader/Results/ResultsTxt.h"

ResultsReader::ResultsReader(const std::string& resultsPath) : path(resultsPath) {}

void ResultsReader::TraceProgress(float* target)
{
    progress = target;
}

Results* ResultsReader::Execute()
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        ZEMRA_THROW(ReaderMessages::ErrorOpeningResultsFile, path.c_str());

    unsigned char header[128];
    const std::size_t got = std::fread(header, 1, sizeof header, file.get());
    if (got == sizeof header && std::memcmp(header, "MATLAB 5.0 MAT-file", 19) == 0) {
        if (header[124] != 0x00 || header[125] != 0x01 || header[126] != 'I' || header[127] != 'M')
            ZEMRA_THROW(ReaderMessages::InvalidMATHeader);
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec)
            ZEMRA_THROW(ReaderMessages::ErrorOpeningResultsFile, path.c_str());
        auto results = std::make_unique<ResultsMat>(path);
        results->Read(file.get(), size, progress);
        return results.release();
    }
    if (got == sizeof header && std::memcmp(header, "MATLAB 7.3 MAT-file", 19) == 0)
        ZEMRA_THROW(ReaderMessages::MatHdf5);
    file.reset();
    auto results = std::make_unique<ResultsTxt>(path);
    results->Read(progress);
    return results.release();
}
