#pragma once
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

// Shows how far a run has got: a redrawn bar on a terminal, a plain line every tenth of the run
// otherwise, nothing when quiet.
class ProgressReporter {
public:
    enum class Mode { Bar, Lines, Quiet };
    using Clock = std::chrono::steady_clock;

    ProgressReporter(std::ostream& out, Mode mode);

    // Starts the clock for the rate; `alreadyDone` steps do not count towards it.
    void Start(int64_t total, int64_t alreadyDone = 0);
    // Cheap enough to call after every step: redraws at most ten times a second.
    void Update(int64_t done);
    // Ends the bar's line so that later messages start on a fresh one.
    void Finish();
    // Prints a message line (not in quiet mode), keeping the bar intact.
    void Message(const std::string& text);

    double ElapsedSeconds() const;

    // "1:02:03", "4:05" or "0:07".
    static std::string Duration(double seconds);
    // The text shown for `done` of `total` steps at `rate` steps per second (0: unknown).
    static std::string BarText(int64_t done, int64_t total, double rate, int width);
    static std::string LineText(int64_t done, int64_t total, double rate);

private:
    double Rate(int64_t done) const;
    void Draw(int64_t done);

    std::ostream& out;
    Mode mode;
    int64_t total = 0;
    int64_t base = 0;
    int64_t current = 0;
    int64_t nextLineTenth = 1;
    Clock::time_point started;
    Clock::time_point lastDraw;
    bool drawn = false;
};
