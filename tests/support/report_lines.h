// Reading back the text report of a run (--report text).
#pragma once

#include <map>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

// One file line of the report: "RESULT: DOS (PATH)[: REASON]".
struct ReportLine {
  std::string result;
  std::string dos;
  std::string reason;
};

// The file lines of a text report, in order; the first line (the run's)
// and anything that is no file line are left out.
inline std::vector<ReportLine> report_lines(const std::string& report) {
  std::vector<ReportLine> lines;
  std::istringstream in(report);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (std::exchange(first, false)) continue;
    const std::size_t dos = line.find(": ");
    const std::size_t path = line.find(" (", dos);
    const std::size_t close = line.find(')', path);
    if (dos == std::string::npos || path == std::string::npos || close == std::string::npos) {
      continue;
    }
    ReportLine entry{line.substr(0, dos), line.substr(dos + 2, path - dos - 2), ""};
    if (line.compare(close, 3, "): ") == 0) entry.reason = line.substr(close + 3);
    lines.push_back(std::move(entry));
  }
  return lines;
}

// Each file's result by its DOS path.
inline std::map<std::string, std::string> report_results(const std::string& report) {
  std::map<std::string, std::string> results;
  for (const ReportLine& line : report_lines(report)) results[line.dos] = line.result;
  return results;
}
