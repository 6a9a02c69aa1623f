// The form encoder on arbitrary names and values: every byte outside the unreserved set is
// percent-encoded, so the body holds only unreserved characters, '%', '=' and '&', and the
// server's decoder gives the same pairs back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Form.h"
#include "platform/Http.h"

namespace {
bool Unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Fields are split at byte 0x00 into name, value, name, value...
  FormFields fields;
  std::string piece;
  bool name = true;
  std::string pendingName;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      if (name) pendingName = piece;
      else fields.emplace_back(pendingName, piece);
      name = !name;
      piece.clear();
    } else {
      piece.push_back(static_cast<char>(data[i]));
    }
  }
  const std::string body = Http::EncodeForm(fields);
  for (char c : body)
    if (!Unreserved(c) && c != '%' && c != '=' && c != '&') std::abort();

  std::string error;
  std::optional<research::FormPairs> back = research::DecodeForm(body, error);
  bool allUtf8 = true;
  for (const auto& [n, v] : fields) allUtf8 = allUtf8 && research::IsValidUtf8(n) && research::IsValidUtf8(v);
  if (allUtf8) {
    if (!back || *back != fields) std::abort();
  } else if (back) {
    std::abort();  // the server refuses text that is not UTF-8
  }
  return 0;
}
