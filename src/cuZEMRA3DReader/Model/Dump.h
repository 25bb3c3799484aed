#pragma once
#include <string>

#include "cuZEMRA3DReader/Model/FileProperties.h"
#include "cuZEMRA3DReader/Model/SharedProperties.h"
#include "cuZEMRA3DReader/ReaderExport.h"

// A snapshot of whole-model fields written on request; its position stays 0.
class READER_API Dump : public SharedProperties {
public:
    std::string output;  // two characters a field: u0 v0 w0 u1 v1 w1 u2 v2 w2
    FileProperties file;
};
