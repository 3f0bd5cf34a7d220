// SPDX-License-Identifier: MIT
// What the command line does differently on a terminal: ask before changing the EEPROM, and show
// how far a long transfer has got.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

enum class Confirmation { Yes, No, NoTerminal };

// Whether a person reads the stream: tables for people, plain lines for scripts.
bool IsTerminal(std::FILE* stream);

// Asks `question [y/N]` on stderr and reads the answer from standard input, which must be a
// terminal; only "y" or "yes" go ahead.
Confirmation Confirm(const std::string& question);

// Bytes per second and time left from the last few seconds of a transfer, so that a board that
// slows down or speeds up part-way is estimated from how it goes now, not from the start.
class RateEstimator {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateEstimator(std::chrono::milliseconds window = std::chrono::milliseconds(3000))
        : m_window(window) {}

    void Start(Clock::time_point now, std::uint64_t total);
    void Update(Clock::time_point now, std::uint64_t done);
    // Bytes per second; 0 until two samples lie apart.
    double Rate() const;
    // Seconds left at the current rate; negative when not known yet.
    double SecondsLeft() const;

private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t done;
    };
    std::chrono::milliseconds m_window;
    std::deque<Sample> m_samples;
    std::uint64_t m_total = 0;
    std::uint64_t m_done = 0;
};

// "Writing  [#########           ]  45%  1.2 KiB/s  0:27 left", redrawn in place at most ten times
// a second; drawn only when the stream is a terminal.
class ProgressBar {
public:
    ProgressBar(std::FILE* stream, std::string label, std::uint64_t total);
    ~ProgressBar(); // ends the line if one was drawn
    void Update(std::uint64_t done);

    static bool Wanted(std::FILE* stream);

private:
    void Draw();

    std::FILE* m_stream;
    bool m_enabled;
    std::string m_label;
    std::uint64_t m_total;
    std::uint64_t m_done = 0;
    RateEstimator m_rate;
    RateEstimator::Clock::time_point m_lastDraw{};
    bool m_drawn = false;
};

// "1.2 KiB/s", "850 B/s".
std::string FormatRate(double bytesPerSecond);
// "0:27", "1:02:03"; "--:--" when unknown.
std::string FormatDuration(double seconds);
