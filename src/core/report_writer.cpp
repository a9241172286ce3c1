/*
 * Turns a finished RunReport into text for a reader or into JSON, building the whole result as one
 * string without writing it anywhere. All JSON string values pass through json_string, which keeps
 * the output valid UTF-8 with control characters escaped, whatever bytes a file name holds.
 */
#include "core/report_writer.h"

#include <cstdio>

#include "platform/system/failure.h"
#include "platform/system/utf8.h"

namespace setupkit {

namespace {

// The length of the UTF-8 character that starts text[i], or 0 when the
// bytes there are not one.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const dos::Utf8Char next = dos::decode_utf8(text, i);
  return next.valid ? next.length : 0;
}

void append_escape(std::string* out, unsigned code) {
  // Room for the backslash, the u, four digits and the terminator, seven bytes in all; the callers
  // pass codes below 0xA0.
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", code);
  out->append(escape);
}

// `text` as the value of a key: a JSON string, or null when empty.
std::string json_or_null(std::string_view text) {
  return text.empty() ? "null" : json_string(text);
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_length(text, i);
    // A bad byte becomes one replacement character and only that byte is skipped, so decoding
    // resumes at the next one: "A", 0xFF, "B" keeps both letters.
    if (length == 0) {
      out.append("\xEF\xBF\xBD");  // U+FFFD
      ++i;
      continue;
    }
    if (b == '"' || b == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(b));
    } else if (b == '\n') {
      out.append("\\n");
    } else if (b == '\t') {
      out.append("\\t");
    } else if (b < 0x20 || b == 0x7F) {
      append_escape(&out, b);
    } else if (b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      append_escape(&out, static_cast<unsigned char>(text[i + 1]));  // C1 control
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  out.push_back('"');
  return out;
}

std::string text_report(const RunReport& report) {
  std::string out(action_name(report.action));
  if (report.dry_run) out += " (dry run)";
  out += ": ";
  if (report.host.empty()) {
    out += "no host";
  } else {
    out += dos::printable(report.host);
    // The path appears only beside a host; json_report gives the two independently.
    if (!report.host_path.empty()) out += " (" + dos::printable(report.host_path) + ")";
  }
  out += ", status " + std::to_string(report.status);
  out += report.changed ? ", changed\n" : ", nothing changed\n";
  for (const FileRecord& file : report.files) {
    out += result_name(file.result);
    out += ": " + dos::printable(file.dos);
    if (!file.path.empty()) out += " (" + dos::printable(file.path) + ")";
    if (!file.reason.empty()) out += ": " + dos::printable(file.reason);
    out += "\n";
  }
  return out;
}

std::string json_report(const RunReport& report) {
  std::string out = "{\n";
  out += "  \"action\": " + json_string(action_name(report.action)) + ",\n";
  out += std::string("  \"dry_run\": ") + (report.dry_run ? "true" : "false") + ",\n";
  out += "  \"host\": " + json_or_null(report.host) + ",\n";
  out += "  \"host_path\": " + json_or_null(report.host_path) + ",\n";
  out += "  \"status\": " + std::to_string(report.status) + ",\n";
  out += std::string("  \"changed\": ") + (report.changed ? "true" : "false") + ",\n";
  out += "  \"files\": [";
  // The first record is preceded by a bare newline and later ones by a comma and a newline, so no
  // comma follows the last record.
  const char* separator = "\n";
  for (const FileRecord& file : report.files) {
    out += separator;
    out += "    {\"dos\": " + json_string(file.dos);
    out += ", \"path\": " + json_or_null(file.path);
    out += ", \"result\": " + json_string(result_name(file.result));
    // An empty reason drops its key, whereas an empty path stays as null.
    if (!file.reason.empty()) out += ", \"reason\": " + json_string(file.reason);
    out += "}";
    separator = ",\n";
  }
  // With no files the brackets close on the same line, as "[]".
  out += report.files.empty() ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace setupkit
