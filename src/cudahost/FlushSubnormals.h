#pragma once
// The host arithmetic of the libraries flushes subnormal numbers to zero, inputs and results
// (x86-64: MXCSR's flush-to-zero and denormals-are-zero bits), as CUDA devices do for float code
// built with -ftz=true. Ahead of a wavefront a float field fills with subnormal values, and each
// operation on one costs the processor a microcode assist of about a hundred cycles: the first
// hundred steps of a float run were 13 times slower than with the mode set.
//
// The rest of the mode is fixed too, whatever the host's: round to nearest, every exception masked,
// so results do not depend on the caller and no trap fires inside the library.
//
// The libraries' own threads set the mode once (LibraryThread). A calling thread holds a
// FlushSubnormals while the library works and gets its own mode back afterwards, sticky flags
// included; code of the host that the library calls back runs in the host's mode again
// (HostMode). Elsewhere than on x86-64 nothing changes.
#if defined(__x86_64__) || defined(_M_X64)
#  include <xmmintrin.h>
#  define ZDEV_FLUSH_SUBNORMALS 1
#else
#  define ZDEV_FLUSH_SUBNORMALS 0
#endif

namespace zdev {

class FlushSubnormals {
public:
    FlushSubnormals() : saved(Mode())
    {
        if (depth++ == 0)
            hostMode = saved;
        SetMode(Library);
    }
    ~FlushSubnormals()
    {
        --depth;
        SetMode(saved);
    }
    FlushSubnormals(const FlushSubnormals&) = delete;
    FlushSubnormals& operator=(const FlushSubnormals&) = delete;

    // For a thread that runs library code only: flushes from now on.
    static void ForThisThread() { SetMode(Library); }
    // Whether this thread flushes now.
    static bool Active() { return Flush != 0 && (Mode() & Flush) == Flush; }

    // Inside a FlushSubnormals: the mode the thread had before the outermost one, while it lives
    // (a host callback); elsewhere it changes nothing.
    class HostMode {
    public:
        HostMode() : saved(Mode())
        {
            if (depth > 0)
                SetMode(hostMode);
        }
        ~HostMode() { SetMode(saved); }
        HostMode(const HostMode&) = delete;
        HostMode& operator=(const HostMode&) = delete;

    private:
        unsigned saved;
    };

#if ZDEV_FLUSH_SUBNORMALS
    static constexpr unsigned Flush = 0x8040;  // flush-to-zero (bit 15), denormals-are-zero (bit 6)
    // Flush, exceptions masked (bits 7-12), rounding to nearest (bits 13-14 clear), no flags.
    static constexpr unsigned Library = Flush | 0x1F80;
    static unsigned Mode()
    {
        return _mm_getcsr();
    }
    static void SetMode(unsigned mode)
    {
        _mm_setcsr(mode);
    }
#else
    static constexpr unsigned Flush = 0;
    static constexpr unsigned Library = 0;
    static unsigned Mode()
    {
        return 0;
    }
    static void SetMode(unsigned) {}
#endif

private:
    unsigned saved;
    static inline thread_local int depth = 0;
    static inline thread_local unsigned hostMode = 0;
};

}  // namespace zdev
