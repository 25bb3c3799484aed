#pragma once
#include <string>

#include "cuZEMRA3DReader/ReaderExport.h"

// Numbers in messages and summaries: printf's %g with the given significant digits.
class READER_API NumberText {
public:
    static std::string Of(double value, int digits = 6);
};
