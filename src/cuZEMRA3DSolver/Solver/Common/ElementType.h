#pragma once
#include <utility>

// The one place where the precision chosen at load becomes a type: calls f with a value of the
// element type (double or float) so that the code behind it is a template over T.
template <typename F>
decltype(auto) ForElementType(bool doublePrecision, F&& f)
{
    if (doublePrecision)
        return std::forward<F>(f)(double());
    return std::forward<F>(f)(float());
}
