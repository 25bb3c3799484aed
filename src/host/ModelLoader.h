#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/SolverLibrary.h"

class Model;

// Reads an analysis file with the reader classes the library itself uses, so that the program
// knows what the C interface does not tell: the materials, the sensors and their files.
class ModelLoader {
public:
    // Null on failure, with the reader's code and message (file, line and column) in `error`.
    // `materialFormats`, when given, receives the format each material was written in.
    static std::unique_ptr<Model> Load(const std::string& path, bool doublePrecision, SolverLibrary::Error& error,
                                       std::vector<int>* materialFormats = nullptr);

private:
    // After "Out of memory.": the generated tables of the partly read model that need that much.
    static std::string TableSizes(const Model& model, int code);
};
