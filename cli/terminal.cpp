// SPDX-License-Identifier: MIT
#include "cli/terminal.h"

#include "model/printable_text.h"

#include <cmath>
#include <unistd.h>

// Asks a yes/no question on the terminal and shows a transfer's progress on one line that is
// redrawn in place. ProgressBar passes byte counts to its RateEstimator, which keeps a short queue
// of timed samples, and Draw turns the resulting rate and time left into text. The estimator needs
// Start before Update, because Start sets the total and the zero sample; ProgressBar's constructor
// sees to that. Confirm takes an empty line or end of input as No.
Confirmation Confirm(const std::string& question) {
    if (!isatty(STDIN_FILENO)) {
        return Confirmation::NoTerminal;
    }
    std::fprintf(stderr, "%s [y/N] ", PrintableText(question).c_str());
    std::fflush(stderr);
    std::string answer;
    // Reads to the end of the line, so no leftover characters answer a later question.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        answer += static_cast<char>(c);
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" ? Confirmation::Yes
                                                                                : Confirmation::No;
}

void RateEstimator::Start(Clock::time_point now, std::uint64_t total) {
    m_total = total;
    m_done = 0;
    m_samples.clear();
    m_samples.push_back({now, 0});
}

void RateEstimator::Update(Clock::time_point now, std::uint64_t done) {
    m_done = done;
    m_samples.push_back({now, done});
    // Keep one sample older than the window, so the window is always spanned.
    while (m_samples.size() > 2 && now - m_samples[1].at >= m_window) {
        // With the 3 s window and samples at 0, 1, 2, 3 and 4 s, the one at 0 goes because the
        // next is already 3 s old; the rate then spans 1 to 4 s.
        m_samples.pop_front();
    }
}

double RateEstimator::Rate() const {
    if (m_samples.size() < 2) {
        return 0.0;
    }
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    const double seconds = std::chrono::duration<double>(last.at - first.at).count();
    // Samples with equal time stamps would divide by zero.
    if (seconds <= 0.0) {
        return 0.0;
    }
    return static_cast<double>(last.done - first.done) / seconds;
}

double RateEstimator::SecondsLeft() const {
    const double rate = Rate();
    if (rate <= 0.0) {
        return -1.0;
    }
    // A count above the total is cut to it, as the unsigned subtraction would otherwise wrap to a
    // huge number.
    return static_cast<double>(m_total - std::min(m_done, m_total)) / rate;
}

std::string FormatRate(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond >= 1024.0 * 1024.0) {
        std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
    } else if (bytesPerSecond >= 1024.0) {
        std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    }
    return text;
}

std::string FormatDuration(double seconds) {
    // The negated test catches NaN as well as the -1 of an unknown time; 359999 s is 99:59:59.
    if (!(seconds >= 0.0) || seconds > 359999.0) {
        return "--:--";
    }
    const auto total = static_cast<long>(std::lround(seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, (total / 60) % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

bool ProgressBar::Wanted(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

ProgressBar::ProgressBar(std::FILE* stream, std::string label, std::uint64_t total)
    : m_stream(stream), m_enabled(Wanted(stream)), m_label(std::move(label)), m_total(total) {
    m_rate.Start(RateEstimator::Clock::now(), total);
}

ProgressBar::~ProgressBar() {
    if (m_drawn) {
        std::fputc('\n', m_stream);
        std::fflush(m_stream);
    }
}

void ProgressBar::Update(std::uint64_t done) {
    if (!m_enabled) {
        return;
    }
    const auto now = RateEstimator::Clock::now();
    m_done = done;
    m_rate.Update(now, done);
    // The first draw and the finished state pass the 100 ms limit, so even a short transfer shows
    // its end.
    if (m_drawn && done < m_total && now - m_lastDraw < std::chrono::milliseconds(100)) {
        return;
    }
    m_lastDraw = now;
    Draw();
}

void ProgressBar::Draw() {
    constexpr int kWidth = 30;
    const double fraction =
        m_total == 0 ? 1.0 : static_cast<double>(m_done) / static_cast<double>(m_total);
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, ' ');
    const std::string left =
        m_done >= m_total ? "done" : FormatDuration(m_rate.SecondsLeft()) + " left";
    // The carriage return overwrites the previous line, and the closing escape sequence erases
    // what a longer one left behind.
    std::fprintf(m_stream, "\r%-10s [%s] %3d%%  %s  %s\033[K", m_label.c_str(), bar.c_str(),
                 static_cast<int>(fraction * 100.0), FormatRate(m_rate.Rate()).c_str(),
                 left.c_str());
    std::fflush(m_stream);
    m_drawn = true;
}
