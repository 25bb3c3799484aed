#pragma once
#include <cstdint>
#include <functional>

class Model;

// The largest stable time step of a model as the solvers update it. The update of one step is
//     u_next = 2 u_cur - u_prev - dt^2 A u_cur
// with A the model's assembled operator (stiffness over the lumped mass of each node, free faces,
// material contrasts and the air of the empty positions included). It is stable exactly when
// dt^2 lambda <= 4 for every eigenvalue lambda of A, so the limit is 2 / sqrt(lambda_max). A is
// self-adjoint for the inner product weighted by the nodes' masses, so Lanczos in that inner
// product finds lambda_max from the top in a few dozen steps: each Lanczos step is one step of the
// CPU solver itself on a field that the recurrence rescales, so the operator iterated is the
// solver's own and nothing beyond its arrays is held. Inside a large homogeneous region the limit
// approaches the von Neumann one (StabilityLimit); free faces and thin plates lower it.
class StableStep {
public:
    struct Result {
        double timeStep = 0.0;  // s: 2 / sqrt(lambda_max + bound), at most the true limit within `bound`
        double estimate = 0.0;  // s: 2 / sqrt(lambda_max), the Ritz value alone
        double bound = 0.0;     // relative error bound of lambda_max when it stopped
        int32_t iterations = 0;
        bool converged = false;
        bool stopped = false;  // `progress` asked to stop
    };
    // Called after every iteration with the iterations done, the most it will do and the current
    // estimate (s); false stops.
    using Progress = std::function<bool(int32_t done, int32_t most, double estimate)>;

    static constexpr int32_t MostIterations = 300;
    // lambda_max is known to this relative bound when the iteration stops (the time step to half of it).
    static constexpr double Tolerance = 1e-3;

    // Reads nothing: `model` is a model read in full (its cubes are released on the way). Builds a
    // CPU solver with `threads` threads for it in double precision; raises as the load would.
    static Result Of(Model& model, int32_t neighbourhood, int32_t threads, const Progress& progress = {});
};
