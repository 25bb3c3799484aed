#pragma once
#include <gtest/gtest.h>

#include "cuZEMRA3DReader/Model/Exception.h"

// The code of the Exception `f` raises, 0 without one.
template <typename F>
int RaisedCode(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.code();
    }
    return 0;
}

// `statement` breaks an invariant checked in `file`: release builds fail the call with code 37,
// debug builds stop, naming the file, the line and the condition (`condition`: a regular
// expression for its text). Takes a message with << as the EXPECT macros do.
#ifdef NDEBUG
#  define EXPECT_INVARIANT_BROKEN(statement, file, condition) EXPECT_EQ(RaisedCode([&] { statement; }), 37)
#else
#  define EXPECT_INVARIANT_BROKEN(statement, file, condition)                                                          \
    EXPECT_DEATH(statement, file ":[0-9]+: invariant failed: " condition)
#endif
