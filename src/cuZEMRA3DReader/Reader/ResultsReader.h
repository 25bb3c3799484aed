#pragma once
#include <string>

#include "cuZEMRA3DReader/ReaderExport.h"

class Results;

// Reads a sensor or dump result file, text or MAT (told apart by the first bytes), into a new
// Results object. One reader serves one Execute.
class READER_API ResultsReader {
public:
    explicit ResultsReader(const std::string& path);

    // While Execute runs, its progress in percent (0 to 100) is stored at `progress`; another
    // thread may poll it.
    void TraceProgress(float* progress);

    // The caller owns the result and deletes it. Raises Exception (codes 102, 200-211, 306-308).
    Results* Execute();

private:
    std::string path;
    float* progress = nullptr;
};
