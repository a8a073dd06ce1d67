#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace zarn {

// What the benchmark's tables are made of: the statistics of its samples and their text.

double Milliseconds(std::chrono::steady_clock::duration d);
double Median(std::vector<double> values);
// The mean of the middle half: a quarter of the values (rounded down) left out at each end.
double InterquartileMean(std::vector<double> values);
// Nearest rank; `p` in percent.
double Percentile(std::vector<double> values, double p);
// One number in a printf format.
std::string Format(const char* format, double value);

// A table of text cells, the first line its header, each column as wide as its widest cell.
void PrintTable(const std::vector<std::vector<std::string>>& lines);

}  // namespace zarn
