// The figures every benchmark prints of its runs, kept apart from Google Benchmark so that the
// programs run under Wine print the same: the median over every pairing of a reference run
// with a path run, and the middle half of those pairings as the spread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench_ratio {

// The value below which the given share of the values lie (0.5 the median), between neighbours.
inline double quantile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double at = share * double(values.size() - 1);
    const size_t low = size_t(at);
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

// Reference times over path times, every pairing of one run of each.
inline std::vector<double> pairing_ratios(const std::vector<double>& path, const std::vector<double>& reference) {
    std::vector<double> ratios;
    for (double p : path) {
        for (double r : reference) {
            if (p > 0) ratios.push_back(r / p);
        }
    }
    return ratios;
}

}  // namespace bench_ratio
