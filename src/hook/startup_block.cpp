/*
 * Composes the AutoLISP block around the add-on's path and offers it in two forms. The text is
 * kept with bare line feeds, which write_startup_block leaves to a text-mode stream to expand,
 * while file_bytes does the same expansion in memory for a binary one. Both forms must give
 * identical bytes in the file.
 */
#include "hook/startup_block.h"

#include <algorithm>

#include "core/host_paths.h"

namespace setupkit {

namespace {

// The block around the literal, with "\n" line ends.
StartupBlock block_around(std::string_view literal) {
  std::string block;
  block.append("\n; The following 9 lines are for VELLUMWORKS:KEYPILOT");
  block.append("\n(defun mystartup()");
  block.append("\n\t(if (not (= (findfile \"").append(literal).append("\") nil))");
  block.append("\n\t\t(xload \"").append(literal).append("\"))");
  block.append("\n\t(princ)");
  block.append("\n)");
  block.append("\n(if s::startup");
  block.append("\n\t(setq s::startup (append s::startup '((mystartup)) ))");
  block.append("\n\t(defun s::startup () (mystartup) )");
  block.append("\n)");
  return StartupBlock{std::move(block)};
}

}  // namespace

StartupBlock make_startup_block(const HostLocation& location) {
  std::string literal;
  // A backslash is an escape in an AutoLISP string, so C:\ACAD has to be written as C:\\ACAD.
  add_backslashes(&literal, compose_addon_path(location).c_str());
  return block_around(literal);
}

std::string block_as_written(std::string_view literal) {
  return block_around(literal).file_bytes();
}

std::string StartupBlock::file_bytes() const {
  std::string bytes;
  bytes.reserve(file_size());
  for (const char c : text) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
}

std::size_t StartupBlock::file_size() const {
  // A line feed counts twice, for the carriage return it gains: "\n)" is two characters here and
  // three bytes in the file.
  return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void write_startup_block(dos::FILE* stream, const StartupBlock& block) {
  dos::fwrite(block.text.data(), block.text.size(), stream);
}

}  // namespace setupkit
