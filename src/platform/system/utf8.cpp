/*
 * Decodes one character per call: the lead byte sets the length, continuation bytes add six bits
 * each, and the joined value is checked last. `at` must lie inside `text`.
 */
#include "platform/system/utf8.h"

namespace dos {

Utf8Char decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = utf8_sequence_length(lead);
  if (length == 1) return {lead, 1, true};
  if (length == 0 || at + length > text.size()) return {};
  char32_t ch = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if ((b & 0xC0) != 0x80) return {};
    ch = (ch << 6) | (b & 0x3F);
  }
  // Indexed by length: E0 80 AF joins to 0x2F, below 0x800, so it is overlong.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (ch < kLeast[length] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return {};
  return {ch, length, true};
}

}  // namespace dos
