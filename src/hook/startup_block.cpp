#include "hook/startup_block.h"

#include <algorithm>

#include "core/host_paths.h"

namespace setupkit {

namespace {

// The block with "\n" line ends; a text-mode stream writes each as CR LF.
std::string startup_block(std::string_view literal) {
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
  return block;
}

// The add-on's path as an AutoLISP string literal: each backslash doubled.
std::string addon_literal(const HostLocation& location) {
  std::string literal;
  add_backslashes(&literal, compose_addon_path(location).c_str());
  return literal;
}

}  // namespace

std::string block_as_written(std::string_view literal) {
  std::string bytes;
  for (const char c : startup_block(literal)) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
}

std::string startup_block_file_bytes(const HostLocation& location) {
  return block_as_written(addon_literal(location));
}

void write_startup_block(dos::FILE* stream, const HostLocation& location) {
  const std::string block = startup_block(addon_literal(location));
  dos::fwrite(block.data(), block.size(), stream);
}

std::size_t startup_block_size(const HostLocation& location) {
  const std::string block = startup_block(addon_literal(location));
  return block.size() + static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
}

}  // namespace setupkit
