/*
 * Computes count, mean, sample standard deviation and linearly interpolated quartiles, taking min
 * and max from the two ends, so the input must already be ascending.
 */
#include <cmath>

#include "dorv-data/src/summary/summary.hpp"

namespace dorv_data::summary {

DescribeStats describe(std::span<const double> v) {
  DescribeStats d;
  const std::size_t n = v.size();
  if (n == 0) return d;
  d.count = n;
  double sum = 0.0;
  for (double x : v) sum += x;
  d.mean = sum / static_cast<double>(n);
  // A single value has no spread, and returning here avoids dividing by n−1 = 0.
  if (n == 1) {
    d.min = d.q25 = d.q50 = d.q75 = d.max = v[0];
    return d;
  }
  double squares = 0.0;
  for (double x : v) squares += (x - d.mean) * (x - d.mean);
  d.std = std::sqrt(squares / static_cast<double>(n - 1));
  d.min = v[0];
  d.max = v[n - 1];
  // Interpolates at position p·(n−1). For {1,2,3,4} and p=0.25, pos is 0.75, giving 1+(2−1)·0.75 =
  // 1.75.
  auto quantile = [&](double p) {
    double pos = p * static_cast<double>(n - 1);
    auto i = static_cast<std::size_t>(std::floor(pos));
    if (i + 1 < n) return v[i] + (v[i + 1] - v[i]) * (pos - static_cast<double>(i));
    return v[n - 1];
  };
  d.q25 = quantile(0.25);
  d.q50 = quantile(0.5);
  d.q75 = quantile(0.75);
  return d;
}

}  // namespace dorv_data::summary
