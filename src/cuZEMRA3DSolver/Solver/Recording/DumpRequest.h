#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "cuZEMRA3DReader/Model/Dump.h"

class Model;
class SolverState;

// A dump call of any solver up to its writer: the model's dump by id (code 24 when there is none),
// the progress state that names its file, the digit codes of its outputs and the writers' work
// area of nine 16 MiB chunks (code 12 when it cannot be had), released on every path.
class DumpRequest {
public:
    static constexpr uint64_t ScratchBytes = 9 * (uint64_t(16) << 20);

    DumpRequest(const Model& model, SolverState& progress, int32_t dumpId);

    // Writes the dump through the MAT or the text writer, as its file format says; a writer's
    // error passes on unchanged. Null names count as empty.
    template <class MatWriter, class TextWriter, class View>
    void Write(int32_t planeAxis, int32_t planeCoordinate, const char* coordsName, const char* resultsName,
               const View& view) const
    {
        if (dump.file.format == 1)
            MatWriter::Write(planeAxis, planeCoordinate, coordsName ? coordsName : "", resultsName ? resultsName : "",
                             dump.file, view, codes, scratch.get(), ScratchBytes);
        else
            TextWriter::Write(planeAxis, planeCoordinate, dump.file, view, codes, scratch.get(), ScratchBytes);
    }

private:
    const Dump& dump;
    std::string codes;
    std::unique_ptr<uint8_t[]> scratch;
};
