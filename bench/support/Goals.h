#pragma once
// What every benchmark program reports: medians of its runs and one goal line per goal,
//   goal <name>: <figure> <unit> (target <op> <value>) met|missed
// a goal without a figure (its benchmark was skipped or failed) is missed.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace bench {

inline double median(std::vector<double> v)
{
    if (v.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// "load average 1.00 2.00 3.00": printed beside a figure, the machine being shared.
inline std::string loadAverage()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3)
        return "load average unknown";
    char text[64];
    std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// op is one of "<", "<=", ">", ">=".
inline bool goal(const char* name, double figure, const char* unit, const char* op, double target)
{
    if (!std::isfinite(figure)) {
        std::printf("goal %s: no figure %s (target %s %g) missed\n", name, unit, op, target);
        return false;
    }
    const bool met = std::strcmp(op, "<") == 0 ? figure < target
        : std::strcmp(op, "<=") == 0           ? figure <= target
        : std::strcmp(op, ">") == 0            ? figure > target
                                               : figure >= target;
    std::printf("goal %s: %.3g %s (target %s %g) %s\n", name, figure, unit, op, target, met ? "met" : "missed");
    return met;
}

} // namespace bench
