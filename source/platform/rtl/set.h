// Sets over enumerations: a bit per enumeration value, as property values and
// flags in the engine use them (component states, shift states, supported devices).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace vantrel {

// A set of values of the enumeration E (ordinals 0..63).
template <class E>
class TSet {
  static_assert(std::is_enum_v<E>, "TSet is a set over an enumeration");

 public:
  using ElementType = E;
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> AValues) {
    for (E LValue : AValues) FBits |= Bit(LValue);
  }
  static constexpr TSet FromBits(uint64_t ABits) {
    TSet LResult;
    LResult.FBits = ABits;
    return LResult;
  }

  constexpr uint64_t Bits() const { return FBits; }
  constexpr bool Contains(E AValue) const { return (FBits & Bit(AValue)) != 0; }
  constexpr bool IsEmpty() const { return FBits == 0; }
  constexpr TSet& Include(E AValue) {
    FBits |= Bit(AValue);
    return *this;
  }
  constexpr TSet& Exclude(E AValue) {
    FBits &= ~Bit(AValue);
    return *this;
  }

  friend constexpr TSet operator+(TSet A, TSet B) { return FromBits(A.FBits | B.FBits); }
  friend constexpr TSet operator-(TSet A, TSet B) { return FromBits(A.FBits & ~B.FBits); }
  friend constexpr TSet operator*(TSet A, TSet B) { return FromBits(A.FBits & B.FBits); }
  friend constexpr bool operator==(TSet A, TSet B) { return A.FBits == B.FBits; }
  // True when every value of A is in B.
  friend constexpr bool operator<=(TSet A, TSet B) { return (A.FBits & ~B.FBits) == 0; }

 private:
  static constexpr uint64_t Bit(E AValue) {
    return uint64_t(1) << static_cast<unsigned>(static_cast<std::underlying_type_t<E>>(AValue));
  }
  uint64_t FBits = 0;
};

}  // namespace vantrel
