#include "host/ProgressReporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

ProgressReporter::ProgressReporter(std::ostream& out, Mode mode) : out(out), mode(mode) {}

void ProgressReporter::Start(int64_t totalSteps, int64_t alreadyDone)
{
    total = totalSteps;
    base = alreadyDone;
    current = alreadyDone;
    started = Clock::now();
    lastDraw = Clock::time_point();
    nextLineTenth = 1;
    if (mode == Mode::Bar)
        Draw(alreadyDone);
}

double ProgressReporter::ElapsedSeconds() const
{
    return std::chrono::duration<double>(Clock::now() - started).count();
}

double ProgressReporter::Rate(int64_t done) const
{
    const double seconds = ElapsedSeconds();
    return seconds > 0.0 && done > base ? static_cast<double>(done - base) / seconds : 0.0;
}

void ProgressReporter::Update(int64_t done)
{
    current = done;
    if (mode == Mode::Quiet || total <= 0)
        return;
    if (mode == Mode::Lines) {
        // One line for each tenth completed, however many steps a call jumps over.
        const int64_t tenth = done * 10 / total;
        if (tenth >= nextLineTenth) {
            nextLineTenth = tenth + 1;
            out << LineText(done, total, Rate(done)) << '\n' << std::flush;
        }
        return;
    }
    const auto now = Clock::now();
    if (done < total && drawn && now - lastDraw < std::chrono::milliseconds(100))
        return;
    lastDraw = now;
    Draw(done);
}

void ProgressReporter::Draw(int64_t done)
{
    out << '\r' << BarText(done, total, Rate(done), 30) << "\x1b[K" << std::flush;
    drawn = true;
}

void ProgressReporter::Finish()
{
    if (mode == Mode::Bar && drawn) {
        out << '\n' << std::flush;
        drawn = false;
    }
}

void ProgressReporter::Message(const std::string& text)
{
    if (mode == Mode::Quiet)
        return;
    if (mode == Mode::Bar && drawn)
        out << "\r\x1b[K";
    out << text << '\n';
    if (mode == Mode::Bar && drawn)
        Draw(current);
    out << std::flush;
}

std::string ProgressReporter::Duration(double seconds)
{
    const auto s = static_cast<int64_t>(std::llround(std::max(0.0, seconds)));
    char buffer[48];
    if (s >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    return buffer;
}

namespace {
std::string rateAndLeft(int64_t done, int64_t total, double rate)
{
    if (rate <= 0.0)
        return "";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, rate >= 100.0 ? "%.0f steps/s" : "%.3g steps/s", rate);
    return std::string(", ") + buffer + ", " + ProgressReporter::Duration(static_cast<double>(total - done) / rate)
           + " left";
}
}  // namespace

std::string ProgressReporter::BarText(int64_t done, int64_t total, double rate, int width)
{
    const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    const int filled = std::clamp(static_cast<int>(fraction * width), 0, width);
    std::string text(1, '[');
    text.append(static_cast<std::size_t>(filled), '#');
    text.append(static_cast<std::size_t>(width - filled), '.');
    text += "] ";
    text += std::to_string(done) + "/" + std::to_string(total) + " steps" + rateAndLeft(done, total, rate);
    return text;
}

std::string ProgressReporter::LineText(int64_t done, int64_t total, double rate)
{
    const auto percent = total > 0 ? done * 100 / total : 100;
    return "zemra3d: " + std::to_string(done) + "/" + std::to_string(total) + " steps (" + std::to_string(percent)
           + "%)" + rateAndLeft(done, total, rate);
}
