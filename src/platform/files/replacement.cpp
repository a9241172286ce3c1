/*
 * Replaces a file by renaming a finished new one over it, and clears away new files that were left
 * behind. write_whole_file runs the whole sequence: create, write, flush, close, rename, flush the
 * directory. The prefix shared by create_replacement and is_replacement_of is what lets a later
 * run recognise a leftover, so the two must agree on it.
 */
#include "platform/files/replacement.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/files/unpredictable_name.h"

namespace dos {

namespace {

// What unpredictable_name adds to a prefix.
constexpr std::size_t kRandomDigits = 16;

}  // namespace

std::string replacement_prefix(std::string_view name) {
  std::string prefix(kNewFilePrefix);
  prefix.append(name).push_back('.');
  return prefix;
}

FilePtr create_replacement(const Directory& dir, const std::string& name,
                           std::string* new_name) {
  const std::string prefix = replacement_prefix(name);
  // Only a name already taken is worth another draw; other errors end the loop at once, with errno
  // kept for the caller.
  for (int attempt = 0; attempt < 100; ++attempt) {
    *new_name = unpredictable_name(prefix);
    FilePtr out = fopen_at(dir, *new_name, "wbx");
    if (out || errno != EEXIST) return out;
  }
  return nullptr;
}

bool is_replacement_of(std::string_view entry, std::string_view name) {
  const std::string prefix = replacement_prefix(name);
  // For "ACAD.LSP" the prefix has 11 + 8 + 1 = 20 characters, so just entries of 36 can match.
  return entry.size() == prefix.size() + kRandomDigits && entry.starts_with(prefix) &&
         entry.substr(prefix.size()).find_first_not_of("0123456789abcdef") ==
             std::string_view::npos;
}

void remove_replacements_of(const Directory& dir, const std::string& name) {
  std::vector<DirEntry> entries;
  if (!list_entries(dir, &entries)) return;
  for (const DirEntry& entry : entries) {
    struct stat st;
    if (is_replacement_of(entry.name, name) && stat_entry(dir, entry.name, &st) == 0 &&
        S_ISREG(st.st_mode)) {
      remove_entry(dir, entry.name);
    }
  }
}

int put_in_place(const Directory& dir, const std::string& new_name,
                 const std::string& name) {
  if (rename_entry(dir, new_name, name) != 0) return -1;
  return sync_directory(dir);
}

bool write_whole_file(const Directory& dir, const std::string& name,
                      std::string_view bytes) {
  std::string new_name;
  FilePtr out = create_replacement(dir, name, &new_name);
  if (!out) return false;
  fwrite(bytes.data(), bytes.size(), out.get());
  const bool written = ferror(out.get()) == 0 && fsync(out.get()) == 0;
  // fclose stands first so that the stream is closed even after a failed write; the rename needs
  // both to have succeeded.
  if (fclose(std::move(out)) == 0 && written &&
      put_in_place(dir, new_name, name) == 0) {
    return true;
  }
  // The rename may have been made before the directory's flush failed.
  struct stat st;
  if (stat_entry(dir, new_name, &st) == 0) remove_entry(dir, new_name);
  return false;
}

}  // namespace dos
