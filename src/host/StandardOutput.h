#pragma once

// The end of the program's standard output. Writes to a pipe whose reader has gone fail with EPIPE
// instead of killing the program (SIGPIPE is ignored), so a run always finishes and saves its files.
class StandardOutput {
public:
    static void IgnoreBrokenPipes();
    // Flushes standard output. A failed write turns exit code 0 into 1 with a message on standard
    // error, except a closed pipe when `closedPipeIsFine` (a run's results are in its files).
    static int Finish(int exitCode, bool closedPipeIsFine);
    // True when standard output is a pipe nobody reads any more.
    static bool ReaderGone();
};
