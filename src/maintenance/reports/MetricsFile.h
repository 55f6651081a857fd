// The facts of the monitoring check, and of the last maintenance run, in the Prometheus
// text exposition format, for node_exporter's textfile collector: one family per fact,
// each with its HELP and TYPE lines, names prefixed "krvbackup_", base units (seconds,
// bytes), times as seconds since the epoch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "maintenance/reports/RegisterCheck.h"

namespace krv {

// The last maintenance run: when it ended, how long it took, how many companies or steps
// failed.
struct RunFacts {
    std::int64_t endSeconds = 0;
    double durationSeconds = 0;
    int failures = 0;
};

// The whole file. Without a run, those families are left out.
std::string MetricsFile(const CheckFacts& facts, const std::optional<RunFacts>& run);

// The run's values in a file MetricsFile wrote; nothing when it holds none.
std::optional<RunFacts> RunFactsIn(const std::string& text);

// A label value as the format escapes it: backslash, double quote and line feed; a byte
// that is not part of well-formed UTF-8 (which the format requires) first as "\xHH".
std::string PrometheusLabelValue(const std::string& value);

}  // namespace krv
