// Fuzz target: path composition and splitting (fnmerge, fnsplit).
//
// Input: a flags byte, then four texts separated by NUL bytes: drive,
// directory, base name and extension (a missing text is empty). Flag bits
// 0 to 3 make a part absent (null), bits 4 to 7 leave one output of fnsplit
// out. Every text, and the composed path, is split; the parts must stay in
// their rooms, keep the shapes the installer relies on, and give back the
// text they came from whenever its directory part fits. A composition of
// well-formed parts must split into exactly those parts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/path_parts.h"

namespace {

constexpr std::size_t kMaxPath = 80;
constexpr std::size_t kMaxDir = 65;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_separator(char c) { return c == '\\' || c == '/'; }

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s (text of %zu bytes)\n", what, text.size());
  std::abort();
}

void check_split(const std::string& text, unsigned flags) {
  std::string drive = "x", dir = "x", name = "x", ext = "x";
  dos::fnsplit(text.c_str(), flags & 0x10 ? nullptr : &drive,
          flags & 0x20 ? nullptr : &dir, flags & 0x40 ? nullptr : &name,
          flags & 0x80 ? nullptr : &ext);
  // Outputs left out are not touched.
  if ((flags & 0x10) && drive != "x") fail("drive written though absent", text);
  if ((flags & 0x20) && dir != "x") fail("dir written though absent", text);
  if ((flags & 0x40) && name != "x") fail("name written though absent", text);
  if ((flags & 0x80) && ext != "x") fail("ext written though absent", text);
  if (flags & 0xF0) return;

  if (!drive.empty() && (drive.size() != 2 || !is_letter(drive[0]) || drive[1] != ':')) {
    fail("drive part is not a letter and a colon", text);
  }
  if (dir.size() > kMaxDir) fail("directory part past its room", text);
  if (!dir.empty() && !is_separator(dir.back()) && dir.size() < kMaxDir) {
    fail("directory part does not end in a separator", text);
  }
  for (const char c : name + ext) {
    if (is_separator(c)) fail("separator in the name or extension", text);
  }
  if (name.find('.') != std::string::npos && ext.empty()) {
    fail("a dot left in a name without extension", text);
  }
  if (!ext.empty() && (ext[0] != '.' || ext.find('.', 1) != std::string::npos)) {
    fail("extension is not one dot and what follows it", text);
  }

  std::string_view rest(text);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  rest = rest.substr(0, kMaxPath);
  const std::size_t parts = drive.size() + dir.size() + name.size() + ext.size();
  if (parts > rest.size()) fail("parts longer than the path", text);
  const std::size_t last = rest.find_last_of("\\/");
  const std::size_t whole_dir =
      last == std::string_view::npos ? 0 : last + 1 - drive.size();
  if (whole_dir <= kMaxDir && drive + dir + name + ext != rest) {
    fail("parts do not give back the path", text);
  }
}

std::vector<std::string> texts_of(std::string_view input) {
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i) {
    const std::size_t nul = input.find('\0');
    texts.emplace_back(input.substr(0, nul));
    input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  }
  return texts;
}

// Parts that a composition keeps apart: a drive letter, a directory that
// begins with a separator and holds no drive, a name and extension with no
// separator and no dot of their own.
bool well_formed(const std::vector<std::string>& t) {
  const auto plain = [](const std::string& s) {
    return s.find_first_of("\\/.") == std::string::npos;
  };
  return t[0].size() == 1 && is_letter(t[0][0]) && !t[1].empty() &&
         is_separator(t[1][0]) && plain(t[2]) && plain(t[3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  const std::vector<std::string> t =
      texts_of(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  for (const std::string& text : t) {
    check_split(text, flags);
    check_split(text, 0);
  }

  const auto part = [&](int i) {
    return flags & (1u << i) ? nullptr : t[static_cast<std::size_t>(i)].c_str();
  };
  std::string path = "stale";
  dos::fnmerge(&path, part(0), part(1), part(2), part(3));
  std::string expected;
  if (part(0) && !t[0].empty()) expected += std::string{t[0][0], ':'};
  if (part(1) && !t[1].empty()) {
    expected += t[1];
    if (!is_separator(t[1].back())) expected += '\\';
  }
  if (part(2)) expected += t[2];
  if (part(3) && !t[3].empty()) expected += (t[3][0] == '.' ? "" : ".") + t[3];
  if (path != expected) fail("composition differs", path);
  check_split(path, flags);
  check_split(path, 0);

  if ((flags & 0x0F) == 0 && well_formed(t)) {
    std::string dir_sep = t[1];
    if (!is_separator(dir_sep.back())) dir_sep += '\\';
    const std::string ext = t[3].empty() ? "" : "." + t[3];
    if (path.size() <= kMaxPath && dir_sep.size() <= kMaxDir) {
      std::string drive, dir, name, split_ext;
      dos::fnsplit(path.c_str(), &drive, &dir, &name, &split_ext);
      if (drive != std::string{t[0][0], ':'} || dir != dir_sep || name != t[2] ||
          split_ext != ext) {
        fail("a composition does not split into its parts", path);
      }
    }
  }
  return 0;
}
