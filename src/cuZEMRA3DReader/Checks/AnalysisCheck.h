#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cuZEMRA3DReader/ReaderExport.h"

class Model;

// Mistakes the reader lets through but no run can survive: materials no solid has, values that are
// not finite, a time step of 0, a model too wide for the grid's 16-bit coordinates, and a grid the
// machine has no memory for; and what a run survives but the user likely did not mean. Found from
// the model alone, before the solver library builds anything; `zemra3d check` and `run` and the
// solver library's cuZEMRA3DSolver_CheckAnalysis report them alike.
class READER_API AnalysisCheck {
public:
    // Cells the solver adds around the model on every side for a neighbourhood type.
    static int Margin(int neighbourhood);
    // The widest a model can be along one axis, in cells, with that margin.
    static int LargestExtent(int neighbourhood);

    // One line per mistake, each naming what is wrong and where; empty when none.
    static std::vector<std::string> Errors(const Model& model, int neighbourhood);
    // One line per thing that runs but is likely not meant: materials in another unit (`formats`
    // as Reader::MaterialFormats gives them), damping cubes with a negative coefficient or too
    // thin a region, waveforms the time step cannot sample.
    static std::vector<std::string> Warnings(const Model& model, const std::vector<int>& formats);

    // A lower bound of the bytes the CPU solver allocates for the model: the dense grid of the
    // bounding box with its margin (material and temperature grids, index map, neighbourhood
    // bit-grids) and per node at least one cell's worth of material, coordinate and displacement
    // arrays (every cube has a node of its own).
    static uint64_t LeastSolverBytes(const Model& model, int neighbourhood, bool doublePrecision);
    // Bytes the machine can give now (MemAvailable), 0 when unknown.
    static uint64_t AvailableBytes();
    // Empty when the model fits into `available` bytes (0: unknown) and its grid positions into
    // 32-bit numbers; else the message naming the bounding box, the figure and the cubes that span it.
    static std::string MemoryError(const Model& model, int neighbourhood, bool doublePrecision, uint64_t available);
};
