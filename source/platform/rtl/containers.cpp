// Errors and case-insensitive key support of the run-time library's containers.
#include "platform/rtl/containers.h"

namespace vantrel {

namespace containers_detail {

void RaiseEmpty() { throw EListError("Unbalanced stack or queue operation"); }

}  // namespace containers_detail

namespace {

inline unsigned char FoldCase(char AChar) {
  const auto C = static_cast<unsigned char>(AChar);
  return (C >= 'A' && C <= 'Z') ? static_cast<unsigned char>(C + ('a' - 'A')) : C;
}

}  // namespace

size_t TTextHash::operator()(std::string_view AKey) const {
  // FNV-1a over the case-folded bytes.
  uint64_t Hash = 0xCBF29CE484222325ull;
  for (char C : AKey) {
    Hash ^= FoldCase(C);
    Hash *= 0x100000001B3ull;
  }
  return static_cast<size_t>(Hash);
}

bool TTextEqual::operator()(std::string_view A, std::string_view B) const { return SameText(A, B); }

}  // namespace vantrel
