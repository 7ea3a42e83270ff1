// Lossy UTF-8 decoding over the unit's decoding step. Well-formed text, the common case, is
// checked once and copied whole.
#include "text/utf8_decode.h"

#include "text/utf8_step.h"
#include "text/utf8_validity.h"

namespace zarvo::text {

std::u32string decode_utf8_lossy(std::string_view text) {
  // A text never has more scalar values than bytes: size once, then shrink to what was read.
  std::u32string out(text.size(), U'\0');
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    const Utf8Step step = utf8_step(text, at);
    out[count] = step.scalar;
    at += step.length;
  }
  out.resize(count);
  return out;
}

std::string to_utf8_lossy(std::string_view text) { return to_utf8_lossy_marked(text).text; }

LossyUtf8 to_utf8_lossy_marked(std::string_view text) {
  std::size_t at = first_ill_formed_offset(text);
  LossyUtf8 out;
  if (at == text.size()) {
    out.text = std::string(text);
    return out;
  }
  out.text.reserve(text.size() + 8);
  out.text.append(text.substr(0, at));
  while (at < text.size()) {
    const Utf8Step step = utf8_step(text, at);
    if (step.valid) {
      out.text.append(text.substr(at, step.length));
    } else {
      out.replaced.push_back(out.text.size());
      out.text.append("\xEF\xBF\xBD");
    }
    at += step.length;
  }
  return out;
}

std::size_t count_scalar_values(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += utf8_step(text, at).length;
  return count;
}

}  // namespace zarvo::text
