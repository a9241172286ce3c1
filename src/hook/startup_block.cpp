#include "hook/startup_block.h"

#include "driver/names.h"
#include "driver/paths.h"

namespace {

// The add-on program's path below the host directory, as the product
// installation copies it: exactly one backslash before sc14, even after a
// directory that ends in "/".
std::string addon_path(const host_location& location) {
  std::string path;
  fnmerge(&path, location.drive.c_str(), destination_directory(location.dir).c_str(),
          sc12, sc5);
  return path;
}

// The block with "\n" line ends; a text-mode stream writes each as CR LF.
std::string startup_block(const host_location& location) {
  std::string literal;
  add_backslashes(&literal, addon_path(location).c_str());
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

}  // namespace

void add_backslashes(std::string* destination, const char* source) {
  destination->clear();
  for (const char* c = source; *c != '\0'; ++c) {
    destination->push_back(*c);
    if (*c == '\\') destination->push_back('\\');
  }
}

void write_lisp(dos::FILE* stream, const host_location& location) {
  const std::string block = startup_block(location);
  dos::fwrite(block.data(), block.size(), stream);
}
