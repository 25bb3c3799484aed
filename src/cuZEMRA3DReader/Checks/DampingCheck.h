#pragma once
#include <string>
#include <vector>

#include "cuZEMRA3DReader/ReaderExport.h"

class Model;

// How thick the damping regions of a model are where waves enter them: from every ordinary cube
// face to face with a damping cube, the run of damping cubes straight on along that axis. A
// region only a few cells thick reflects much of what reaches it.
class READER_API DampingCheck {
public:
    // Runs thinner than this many cells are warned about.
    static constexpr int thinCells = 4;

    struct Thinnest {
        int cells = 0;            // 0: no ordinary cube touches a damping cube
        int x = 0, y = 0, z = 0;  // the first damping cube of the thinnest run
        char axis = 'x';
    };
    static Thinnest FindThinnest(const Model& model);
    // A line about damping cubes with a negative coefficient, and one when the thinnest run is below
    // thinCells; empty otherwise.
    static std::vector<std::string> Warnings(const Model& model);
};
