#pragma once
// The stencil of the update written as the scheme reads in words, in long double, with the centre
// terms kept in the neighbour differences rather than folded into one factor: the independent
// truth the solver tests hold the update to.
#include <cmath>

struct ReferenceStencil {
    long double sum[3] = {0, 0, 0};  // S of u, v, w
    long double rhoSum = 0;          // density summed over the eight cells
    long double scale = 0;           // sum of the magnitudes of all terms, for tolerances
};

// `val(c, dx, dy, dz)`: component c at the node (dx, dy, dz) away; `cell(a, b, c, rho, mu, lambda)`
// fills the material of the cell stored at the node (a, b, c) away, a, b, c in {0, 1}.
template <typename Value, typename Cell>
ReferenceStencil StencilAt(const Value& val, const Cell& cell)
{
    ReferenceStencil r;
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2) {
                long double rho = 0, m = 0, l = 0;
                cell((sx + 1) / 2, (sy + 1) / 2, (sz + 1) / 2, rho, m, l);
                r.rhoSum += rho;
                const int d[3][3] = {{sx, 0, 0}, {0, sy, 0}, {0, 0, sz}};
                const int sg[3] = {sx, sy, sz};
                for (int c = 0; c < 3; ++c) {
                    // Along the component's own axis (l + 2m), across it m, each a quarter.
                    for (int axis = 0; axis < 3; ++axis) {
                        const long double k = axis == c ? l + 2 * m : m;
                        const long double term = k / 4 * (val(c, d[axis][0], d[axis][1], d[axis][2]) - val(c, 0, 0, 0));
                        r.sum[c] += term;
                        r.scale += std::fabs(term);
                    }
                    // Mixed derivatives with each other component, an eighth.
                    for (int o = 0; o < 3; ++o) {
                        if (o == c)
                            continue;
                        int diag[3] = {0, 0, 0};
                        diag[c] = sg[c];
                        diag[o] = sg[o];
                        const long double term =
                            (long double)(sg[c] * sg[o]) / 8
                            * ((l + m) * (val(o, diag[0], diag[1], diag[2]) - val(o, 0, 0, 0))
                               + (l - m) * (val(o, d[o][0], d[o][1], d[o][2]) - val(o, d[c][0], d[c][1], d[c][2])));
                        r.sum[c] += term;
                        r.scale += std::fabs(term);
                    }
                }
            }
    return r;
}
