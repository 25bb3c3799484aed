#pragma once
#include "cuZEMRA3DReader/ReaderExport.h"

// The largest time step for which the explicit update stays stable in a homogeneous material.
//
// Derivation (von Neumann). In a homogeneous material (density rho, Lame constants lambda, mu) the
// eight-cell update of a node reduces to
//     u' = 2u - u" + C [ (lambda+2mu) dxx u + mu (dyy + dzz) u + (lambda+mu)/4 (dxy v + dxz w) ]
// (likewise for v and w), with C = dt^2 / (rho dx^2), dxx the second difference u(x+1) - 2u + u(x-1)
// and dxy the four-point cross difference; the (lambda - mu) terms of the cells cancel. Put
// (u, v, w) = U exp(i k.x) g^n and write s_j = sin(k_j dx / 2), c_j = cos(k_j dx / 2), q_j = s_j c_j.
// A second difference becomes -4 s_j^2 and a cross difference -16 q_i q_j; with s_j^2 = q_j^2 + s_j^4
//     g + 1/g - 2 = -C M,   M = 4 mu |s|^2 I + 4 (lambda+mu) (q q^T + diag(s_j^4)),
// a symmetric positive semi-definite 3x3 matrix. g stays on the unit circle for every eigenvalue m
// of M exactly when C m <= 4, so  dt_max = 2 dx sqrt(rho / m_max),  m_max = max over k of the
// largest eigenvalue. With a_j = s_j^2, q q^T + diag(a^2) has trace |a| and, for lambda + mu >= 0,
// the maximum lies on the diagonal a_1 = a_2 = a_3 = a along (1,1,1), where the eigenvalue is
//     f(a) = 12 (lambda + 2mu) a - 8 (lambda + mu) a^2
// (checked against a brute-force search over the whole cube of a). Its maximum on [0, 1]:
//     lambda <= 2mu:  a = 1 (the checkerboard mode),  m_max = 4 (lambda + 4mu)
//                     dt_max = dx / sqrt(cL^2 + 2 cT^2)
//     lambda >  2mu:  a = 3 (lambda+2mu) / (4 (lambda+mu)),  m_max = 9/2 (lambda+2mu)^2 / (lambda+mu)
//                     dt_max = (2 sqrt 2 / 3) dx sqrt(cL^2 - cT^2) / cL^2
// where cL^2 = (lambda+2mu)/rho and cT^2 = mu/rho. Both agree at lambda = 2mu.
// No time step is stable (the limit is 0) without a positive density, a shear modulus that is not
// negative and a positive bulk modulus lambda + 2mu/3: the periodic analysis above may still pass
// such a material, but a body with free faces then has modes that grow at any time step (a bar with
// cT slightly above cL grew to 1e68 in 1000 steps well inside the limit above).
// The bound holds inside a homogeneous region; at boundaries and material interfaces the scheme
// mixes the cells' constants, so it is a guide there rather than a guarantee.
class READER_API StabilityLimit {
public:
    // Seconds, for a cell size in the unit of the densities and constants (dt in seconds when
    // velocities are in cell-size units per second). Zero when the material has no stiffness or is
    // no solid (see above).
    static double MaxTimeStep(double cellSize, double density, double lambda, double mu);
};
