// The startup block as it reaches a file, for tests that check the bytes
// a run leaves.
#pragma once

#include <string>

// The block around the add-on's literal path (backslashes doubled).
inline std::string startup_block_bytes(const std::string& literal) {
  return "\r\n; The following 9 lines are for VELLUMWORKS:KEYPILOT"
         "\r\n(defun mystartup()"
         "\r\n\t(if (not (= (findfile \"" + literal + "\") nil))"
         "\r\n\t\t(xload \"" + literal + "\"))"
         "\r\n\t(princ)"
         "\r\n)"
         "\r\n(if s::startup"
         "\r\n\t(setq s::startup (append s::startup '((mystartup)) ))"
         "\r\n\t(defun s::startup () (mystartup) )"
         "\r\n)";
}

// `before` as the tagging leaves it: the block in front of the first 0x1A,
// where DOS stops reading, or in place of a single final one, or at the end.
inline std::string as_tagged(std::string before, const std::string& block) {
  const std::size_t mark = before.find('\x1a');
  if (mark == std::string::npos) return before + block;
  if (mark + 1 == before.size()) before.pop_back();
  return before.insert(mark, block);
}

// The block of every run over the host directory C:\ACAD.
inline const std::string kAcadBlock =
    startup_block_bytes("C:\\\\ACAD\\\\KEYPILOT\\\\KEYPILOT.EXE");
