#include "platform/console/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/brk.h"
#include "platform/console/console.h"
#include "platform/console/job_control.h"
#include "platform/console/line_editor.h"
#include "platform/console/terminal.h"
#include "platform/system/failure.h"
#include "platform/system/os.h"

namespace dos {
namespace {

// The longest line kept; the rest of a longer line is read and dropped.
constexpr std::size_t kMaxLine = 4096;
constexpr int kStandardInput = 0;

struct LineBuffer {
  int fd = 0;
  std::string raw;      // read from the file but not yet taken as a line
  std::string line;     // the current line, its '\n' included when it had one
  std::size_t pos = 0;  // next character of `line`
  bool at_end = false;  // the end of input was met
};

LineBuffer& input() {
  static LineBuffer buffer;
  return buffer;
}

// Reads more bytes into `raw`; false at the end of input or on an error.
bool read_more(LineBuffer& in) {
  char chunk[4096];
  for (;;) {
    // The frame first: a break typed once the screen shows it is seen.
    flush_frame();
    check_break();
    const ssize_t n = os().read(in.fd, chunk, sizeof chunk);
    if (n > 0) {
      in.raw.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;  // a recorded break runs above
    return false;
  }
}

// Waits for keys and reads them into `raw`, drawing the console again
// after a stop or a resize; false when the terminal is gone.
bool read_keys(LineBuffer& in) {
  for (;;) {
    // The frame first: a break typed once the screen shows it is seen.
    flush_frame();
    check_break();
    struct pollfd fds[2] = {{in.fd, POLLIN, 0}, {wake_fd(), POLLIN, 0}};
    const int ready = ::poll(fds, wake_fd() >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0 || fds[1].revents != 0) {
      drain_wake();
      console().refresh();
      continue;
    }
    return read_more(in);
  }
}

// Takes the next line from the terminal, key by key; false at the end of
// input.
bool edit_line(LineBuffer& in) {
  LineEditor editor(&console(), terminal_erase_key(), terminal_eof_key(), kMaxLine);
  std::size_t used = 0;
  for (;;) {
    while (used < in.raw.size()) {
      const auto byte = static_cast<unsigned char>(in.raw[used++]);
      const LineEditor::Result result = editor.take(byte);
      if (result == LineEditor::Result::kMore) continue;
      in.raw.erase(0, used);
      in.line = editor.line();
      return result == LineEditor::Result::kLine;
    }
    in.raw.clear();
    used = 0;
    if (!read_keys(in)) {
      in.at_end = true;
      in.line = editor.line();
      return !in.line.empty();
    }
  }
}

// Takes the next line into `line`; false at the end of input.
bool fetch_line(LineBuffer& in) {
  in.line.clear();
  in.pos = 0;
  if (in.at_end) return false;
  if (input_is_terminal() && in.fd == kStandardInput) return edit_line(in);
  std::size_t dropped = 0;
  for (;;) {
    const std::size_t end = in.raw.find('\n');
    if (end != std::string::npos) {
      in.line.append(in.raw, 0, end + 1);
      in.raw.erase(0, end + 1);
      break;
    }
    // Keep no more of an overlong line than kMaxLine characters.
    if (in.line.size() + in.raw.size() > kMaxLine) {
      const std::size_t keep = kMaxLine > in.line.size() ? kMaxLine - in.line.size() : 0;
      const std::size_t take = keep < in.raw.size() ? keep : in.raw.size();
      in.line.append(in.raw, 0, take);
      dropped += in.raw.size() - take;
      in.raw.clear();
    }
    if (!read_more(in)) {
      in.at_end = true;
      in.line += in.raw;
      in.raw.clear();
      if (in.line.empty() && dropped == 0) return false;
      break;
    }
  }
  if (in.line.size() > kMaxLine + 1) {
    const bool had_end = in.line.back() == '\n';
    in.line.resize(kMaxLine);
    if (had_end) in.line.push_back('\n');
  }
  const bool line_end = !in.line.empty() && in.line.back() == '\n';
  console().echo_line(
      std::string_view(in.line).substr(0, in.line.size() - (line_end ? 1 : 0)),
      line_end);
  return true;
}

bool have_pending(const LineBuffer& in) { return in.pos < in.line.size(); }

}  // namespace

std::optional<std::string> gets(std::size_t room) {
  check_break();
  clear_failure();
  LineBuffer& in = input();
  if (!have_pending(in) && !fetch_line(in)) {
    record_failure_text("end of input");
    return std::nullopt;
  }
  std::string text;
  while (in.pos < in.line.size() && in.line[in.pos] != '\n') {
    if (text.size() <= room) text.push_back(in.line[in.pos]);
    ++in.pos;
  }
  if (in.pos < in.line.size()) ++in.pos;  // the line end
  return text;
}

int getchar() {
  check_break();
  clear_failure();
  LineBuffer& in = input();
  if (!have_pending(in) && !fetch_line(in)) {
    record_failure_text("end of input");
    return -1;
  }
  return static_cast<unsigned char>(in.line[in.pos++]);
}

void flushall() {
  check_break();
  LineBuffer& in = input();
  in.line.clear();
  in.pos = 0;
  if (input_is_terminal()) {
    in.raw.clear();
    terminal_discard_input();
  }
}

void set_input_fd(int fd) {
  input() = LineBuffer{};
  input().fd = fd;
}

}  // namespace dos
