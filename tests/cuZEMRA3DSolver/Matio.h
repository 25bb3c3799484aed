#pragma once
#include <matio.h>

#include <string>
#include <vector>

// MAT files read back with libmatio, an independent reader.
struct MatioVariable {
    std::string name;
    std::size_t rows = 0;
    std::size_t columns = 0;
    int rank = 0;
    matio_classes classType = MAT_C_EMPTY;
    matio_types dataType = MAT_T_UNKNOWN;
    std::vector<double> values;  // column after column
};

inline bool MatioRead(const std::string& path, std::vector<MatioVariable>& out)
{
    mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
    if (!mat)
        return false;
    if (Mat_GetVersion(mat) != MAT_FT_MAT5) {
        Mat_Close(mat);
        return false;
    }
    while (matvar_t* var = Mat_VarReadNext(mat)) {
        MatioVariable v;
        v.name = var->name ? var->name : "";
        v.rank = var->rank;
        v.rows = var->rank > 0 ? var->dims[0] : 0;
        v.columns = var->rank > 1 ? var->dims[1] : 0;
        v.classType = var->class_type;
        v.dataType = var->data_type;
        const std::size_t n = v.rows * v.columns;
        if (var->data && n) {
            if (var->class_type == MAT_C_DOUBLE) {
                const auto* d = static_cast<const double*>(var->data);
                v.values.assign(d, d + n);
            } else if (var->class_type == MAT_C_INT16) {
                const auto* d = static_cast<const int16_t*>(var->data);
                v.values.assign(d, d + n);
            }
        }
        out.push_back(v);
        Mat_VarFree(var);
    }
    Mat_Close(mat);
    return true;
}
