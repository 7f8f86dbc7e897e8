#pragma once
#include <CLI/CLI.hpp>
#include <cstdint>

// --seconds of the commands that run until stopped (echo-server, send,
// receive): at least a millisecond (less would read as "until interrupted"),
// at most a year, so that the end always comes and is a real time.
constexpr double kMinRunSeconds = 0.001;
constexpr double kMaxRunSeconds = 365.0 * 24 * 3600;

// Refuses a --seconds outside that range, NaN and infinities too.
CLI::Validator RunSecondsRange();
// The run's length in microseconds; 0 (the option not given) stays 0.
uint64_t RunMicros(double seconds);
