/*
 * Checks the run-time library's text conversions against exact expected strings. It covers Format
 * with its specifier and argument-index syntax, FloatToStr and FormatFloat, the StrToFloat and
 * StrToInt parsers with their Try and Def forms, ASCII and Unicode case handling and searching,
 * and the exception classes with their message texts. Float output and parsing are expected to use
 * '.' or the separator given in a TFormatSettings, never the process locale. CommaLocale switches
 * the C locale for the length of one test so that this can be checked. Conversion failures are
 * expected as EConvertError with a fixed message.
 */
#include "platform/rtl/sysutils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>

namespace vantrel {
namespace {

// Switches the process to a locale with "," as decimal separator for one test.
class CommaLocale {
 public:
  // Saves the current C locale name, then tries the listed comma-separator locales in order and
  // stays on the first one setlocale accepts; if none is installed, the locale is unchanged and
  // Active() stays false.
  CommaLocale() {
    // The pointer setlocale returns may be overwritten by the next setlocale call, so the name is
    // copied into a std::string before switching.
    FOld = std::setlocale(LC_ALL, nullptr);
    for (const char* LName : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"})
      if (std::setlocale(LC_ALL, LName)) {
        FActive = true;
        break;
      }
  }
  // Restores the saved locale even when no switch happened, so each test leaves the process as it
  // found it.
  ~CommaLocale() { std::setlocale(LC_ALL, FOld.c_str()); }
  bool Active() const { return FActive; }

 private:
  std::string FOld;
  bool FActive = false;
};

TEST(Format, Specifiers) {
  struct Case {
    std::string Got, Expected;
  };
  int LLocal = 0;
  // Worked cases: %.3d pads to three digits with the sign in front, so -7 gives -007. %u of -1
  // gives the 32-bit unsigned value, while %x of an int64_t -1 gives 16 digits, so width follows
  // the argument type. %f defaults to two decimals, and %.0f of 2.5 gives 3. %e writes 15
  // significant digits and a signed three-digit exponent. In "%1:s %0:s %s", %1:s picks argument
  // 1, and the plain %s continues after the last index used, giving b a b. %* takes the width or
  // precision from the next argument.
  const Case LCases[] = {
      {Format("%d|%5d|%-5d|%.3d|%.3d", 42, 42, 42, 7, -7), "42|   42|42   |007|-007"},
      {Format("%d %d", std::numeric_limits<int64_t>::min(), uint64_t(18446744073709551615ull)),
       "-9223372036854775808 18446744073709551615"},
      {Format("%u %x %X %.4x", -1, 255, 0xABCDu, 10), "4294967295 FF ABCD 000A"},
      {Format("%x", int64_t(-1)), "FFFFFFFFFFFFFFFF"},
      {Format("%s=%s, %s%s", std::string("a"), std::string_view("b"), 'x', "lit"), "a=b, xlit"},
      {Format("[%8s][%-8s][%.2s]", "abc", "abc", "abcdef"), "[     abc][abc     ][ab]"},
      {Format("%f %.3f %.0f %.1f", 1.0, 3.14159, 2.5, -0.04), "1.00 3.142 3 0.0"},
      {Format("%n %.0n %.1n", 1234.5, 1234567.0, -999999.96), "1,234.50 1,234,567 -1,000,000.0"},
      {Format("%e %.3e", 1000.0, -0.000123456), "1.00000000000000E+003 -1.23E-004"},
      {Format("%g %g %g %g", 0.1f, 1e20, 1.5e-7, 123.0), "0.100000001490116 1E20 1.5E-7 123"},
      {Format("%1:s %0:s %s", "a", "b"), "b a b"},
      {Format("%*d|%-*d|%.*f", 4, 1, 3, 2, 1, 0.25), "   1|2  |0.3"},
      {Format("100%% %s", "done"), "100% done"},
      {Format("%p", static_cast<void*>(nullptr)), "0000000000000000"},
  };
  // A result that rounds to zero loses its sign, so -0.04 at %.1f gives 0.0. Rounding under %n can
  // open a new digit group: -999999.96 at %.1n gives -1,000,000.0.
  for (const Case& C : LCases) EXPECT_EQ(C.Got, C.Expected);
  // A real pointer's text varies from run to run, so only its length is checked: %p writes 16 hex
  // digits, zero-padded as in the nullptr case.
  EXPECT_EQ(Format("%p", &LLocal).size(), 16u);
  // 0.125 is an exact binary half and rounds up to 0.13. 1.005 is stored slightly below 1.005 yet
  // still gives 1.01, because rounding works on the decimal text rather than on the binary value.
  EXPECT_EQ(Format("%.2f %f", 0.125, 1.005), "0.13 1.01");  // rounds what was written
}

TEST(Format, MismatchRaisesConvertError) {
  const std::string LExpected = "Format '%d' invalid or incompatible with argument";
  try {
    // Format must throw before returning, so reaching FAIL marks a missing exception; the message
    // quotes the specifier that failed.
    Format("%d", "text");
    FAIL();
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), LExpected);
  }
  // Each specifier accepts only its own kind of argument: an int is not widened for %f, a double
  // is not truncated for %d, and %p takes only pointers.
  EXPECT_THROW(Format("%s", 1), EConvertError);
  EXPECT_THROW(Format("%f", 1), EConvertError);
  EXPECT_THROW(Format("%d", 1.5), EConvertError);
  EXPECT_THROW(Format("%p", 5), EConvertError);
  EXPECT_THROW(Format("%d %d", 1), EConvertError);  // missing argument
  EXPECT_THROW(Format("%q", 1), EConvertError);     // unknown type
  EXPECT_THROW(Format("%5", 1), EConvertError);     // cut short
}

TEST(Format, IgnoresProcessLocale) {
  CommaLocale LLocale;
  // Without a comma locale the checks below would prove nothing, so the test is skipped rather
  // than passed.
  if (!LLocale.Active()) GTEST_SKIP() << "no locale with a comma decimal separator is installed";
  // Confirms the switch reached the C library's number formatting before anything is tested
  // against it.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  EXPECT_EQ(Format("%f|%n|%g|%e", 1.5, 12345.678, 0.25, 2.0), "1.50|12,345.68|0.25|2.00000000000000E+000");
  EXPECT_EQ(FloatToStr(3.25), "3.25");
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1,234.50");
  EXPECT_EQ(StrToFloat("2.5"), 2.5);
  double V;
  // Default settings take only '.', so comma text that the process locale would accept is rejected
  // here.
  EXPECT_FALSE(TryStrToFloat("2,5", V));
}

TEST(FloatToStr, GeneralForm) {
  // FloatToStr writes up to 15 significant digits without trailing zeros and picks fixed or
  // exponent form. Integers up to 15 digits stay fixed (999999999999999), while 1e15 needs 16
  // digits and becomes 1E15. Small values stay fixed down to 0.0001, and 1e-5 becomes 1E-5.
  // Exponents carry no plus sign or padding, -0.0 prints as 0, and 0.1f widened to double shows
  // its binary error at the 15th digit.
  const std::pair<double, const char*> LCases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345, "123456789012345"},
      {999999999999999, "999999999999999"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {1.5e20, "1.5E20"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {1e-5, "1E-5"},
      {-1.5e-7, "-1.5E-7"},
      {9.9999999999999999e14, "1E15"},
      {static_cast<double>(0.1f), "0.100000001490116"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  for (auto [V, Text] : LCases) EXPECT_EQ(FloatToStr(V), Text) << V;
  // The second argument caps the significant digits: six digits turn 1234.5678 into 1234.57.
  EXPECT_EQ(FloatToStrG(1234.5678, 6), "1234.57");
}

TEST(FloatToStr, ReadsBackWithin15Digits) {
  // A fixed seed makes the 20000 random values the same on every run.
  std::mt19937_64 LRandom(7);
  std::uniform_real_distribution<double> LMantissa(-10, 10);
  std::uniform_int_distribution<int> LExponent(-30, 30);
  for (int I = 0; I < 20000; ++I) {
    // Mantissas in (-10, 10) scaled by 10^-30 to 10^30 give values of both signs, from tiny to
    // huge.
    const double V = LMantissa(LRandom) * std::pow(10.0, LExponent(LRandom));
    const double R = StrToFloat(FloatToStr(V));
    // Fifteen significant digits leave a relative error below 1e-14, so that is the allowed
    // distance.
    EXPECT_NEAR(R, V, std::fabs(V) * 1e-14) << FloatToStr(V);
    // Writing the read-back value again must give the same digits, so repeated save and load
    // cycles do not drift.
    EXPECT_EQ(FloatToStr(R), FloatToStr(V));  // the text is a fixed point
  }
  // Values with at most 15 significant digits come back exactly.
  for (double V : {0.1, 0.3, 1.7976931348623e308, 4.9e-324, 123.456, -7.25e-12, 1e-300})
    EXPECT_EQ(StrToFloat(FloatToStr(V)), V) << FloatToStr(V);
}

TEST(FormatFloat, Patterns) {
  struct Case {
    const char* Pattern;
    double Value;
    const char* Expected;
  };
  // Pattern rules shown by the cases: '0' forces a digit and '#' writes one only when needed, so
  // #.## of 0.5 gives .5. A ',' in the integer part turns on thousands grouping, and other text
  // such as ' ms' is copied. ';' separates positive, negative and zero sections, and the negative
  // section adds no minus of its own. Halves round away from zero on the decimal text: -0.00005
  // gives -0.0001, and 2.675, stored slightly below, gives 2.68.
  const Case LCases[] = {
      {"0.0000000", 1.0 / 3, "0.3333333"},
      {"0.0000000", -0.0, "0.0000000"},
      {"0.0000000", -1e-9, "0.0000000"},  // rounds to zero: no minus sign
      {"0.0000", -0.00005, "-0.0001"},
      {"0.0000", 2, "2.0000"},
      {"0.###", 1.5, "1.5"},
      {"0.###", 1.23456, "1.235"},
      {"0.###", 2, "2"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"#,##0.00", 0, "0.00"},
      {"0.0", 0.05, "0.1"},
      {"0.00", 2.675, "2.68"},
      {"#.##", 0.5, ".5"},
      {"000", 7, "007"},
      {"0.0 ms", 12.34, "12.3 ms"},
      {"0.00;(0.00);zero", -3, "(3.00)"},
      {"0.00;(0.00);zero", 0, "zero"},
  };
  for (const Case& C : LCases) EXPECT_EQ(FormatFloat(C.Pattern, C.Value), C.Expected) << C.Pattern << " " << C.Value;
}

// The largest doubles read back from the text written for them; text that would round past
// them still overflows.
TEST(StrToFloat, TheLargestDoublesReadBack) {
  // The largest double is 1.7976931348623157e308, which 15 digits write as 1.79769313486232E308, a
  // text above the value itself.
  constexpr double LMax = std::numeric_limits<double>::max();
  for (const double LValue : {LMax, -LMax}) {
    double V = 0;
    // That text lies beyond the point where nearest rounding would give infinity, yet it must read
    // back as the largest double so that a written maximum loads again.
    EXPECT_TRUE(TryStrToFloat(FloatToStr(LValue), V)) << FloatToStr(LValue);
    EXPECT_EQ(V, LValue);
    // Seventeen digits give a text that round-trips under ordinary rounding too.
    EXPECT_EQ(StrToFloat(FloatToStrG(LValue, 17)), LValue);
  }
  TFormatSettings LComma;
  LComma.DecimalSeparator = ',';
  double V = 0;
  // The same limit holds with a comma separator and a minus sign.
  EXPECT_TRUE(TryStrToFloat("-1,79769313486232E+308", V, LComma));
  EXPECT_EQ(V, -LMax);
  // Up to the text written for the largest double, text reads as it; beyond, it overflows.
  for (const char* LNear : {"1.7976931348623158079e308", "179769313486232e294", "0.00179769313486232000e311",
                            "1797693134862316e293"}) {
    // Each text denotes a value from the largest double up to and including its 15-digit text,
    // written with different digit counts and exponents, and each must read as the largest double.
    EXPECT_TRUE(TryStrToFloat(LNear, V)) << LNear;
    EXPECT_EQ(V, LMax) << LNear;
  }
  // Any text above the 15-digit form fails as overflow, even when it differs only in the 19th
  // digit, as do plainly larger values and exponents no double can hold.
  for (const char* LPast : {"1.797693134862320001e308", "1.8e308", "-2e308", "1e309", "1e999999999"})
    EXPECT_FALSE(TryStrToFloat(LPast, V)) << LPast;
}

TEST(StrToFloat, SeparatorsAndErrors) {
  TFormatSettings LComma;
  LComma.DecimalSeparator = ',';
  double V = 0;
  // With a comma separator, ',' is the decimal mark and '.' is rejected; surrounding blanks are
  // trimmed and the exponent still applies, so -2,25E2 is -225.
  EXPECT_TRUE(TryStrToFloat("1,5", V, LComma));
  EXPECT_EQ(V, 1.5);
  EXPECT_TRUE(TryStrToFloat(" -2,25E2 ", V, LComma));
  EXPECT_EQ(V, -225);
  EXPECT_FALSE(TryStrToFloat("1.5", V, LComma));
  // A leading sign, a missing integer part and a missing fraction are all accepted.
  EXPECT_TRUE(TryStrToFloat("+.5", V));
  EXPECT_EQ(V, 0.5);
  EXPECT_TRUE(TryStrToFloat("5.", V));
  EXPECT_EQ(V, 5);
  // Underflow succeeds with zero, whereas overflow such as 1e400 below fails.
  EXPECT_TRUE(TryStrToFloat("1e-400", V));
  EXPECT_EQ(V, 0);
  EXPECT_TRUE(TryStrToFloat("-inf", V));
  EXPECT_TRUE(std::isinf(V) && V < 0);
  // Rejected inputs: empty or blank text, a lone separator, an exponent without digits, letters or
  // trailing garbage, a comma under default settings, overflow, a doubled sign, hex and inner
  // spaces.
  for (const char* LBad : {"", " ", ".", "1e", "1e+", "abc", "1.5x", "1,5", "1e400", "--1", "0x10", "1 000"})
    EXPECT_FALSE(TryStrToFloat(LBad, V)) << LBad;
  float F;
  // The float overload checks float's own range: 1e39 exceeds it and fails.
  EXPECT_FALSE(TryStrToFloat("1e39", F));
  EXPECT_TRUE(TryStrToFloat("0.1", F));
  EXPECT_EQ(F, 0.1f);
  try {
    StrToFloat("x1");
    FAIL();
  } catch (const EConvertError& E) {
    // The message quotes the text that failed.
    EXPECT_EQ(E.Message(), "'x1' is not a valid floating point value");
  }
}

TEST(StrToInt, DecimalHexAndRange) {
  // '$' and '0x' introduce hex, and a hex value fills the 32 bits as a bit pattern, so $FFFFFFFF
  // is -1. A leading minus applies to hex too, so -$10 is -16, and leading blanks are skipped.
  const std::pair<const char*, int32_t> LGood[] = {
      {"0", 0},          {"-17", -17},           {"+17", 17},        {"  42", 42},
      {"$FF", 255},      {"0x1f", 31},           {"$FFFFFFFF", -1},  {"-$10", -16},
      {"2147483647", 2147483647}, {"-2147483648", std::numeric_limits<int32_t>::min()}};
  for (auto [Text, Expected] : LGood) EXPECT_EQ(StrToInt(Text), Expected) << Text;
  int32_t V;
  // Trailing blanks fail, unlike leading ones and unlike StrToFloat. So do bare signs or prefixes,
  // decimals outside int32, hex wider than 32 bits, and fractions.
  for (const char* LBad : {"", "-", "$", "0x", "2147483648", "-2147483649", "$100000000", "12a", "1.0", "42 "})
    EXPECT_FALSE(TryStrToInt(LBad, V)) << LBad;
  int64_t W;
  // The int64 forms accept the full range, including the minimum and a 64-bit all-ones hex pattern
  // read as -1.
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", W));
  EXPECT_EQ(W, std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(TryStrToInt64("$FFFFFFFFFFFFFFFF", W));
  EXPECT_EQ(W, -1);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", W));
  EXPECT_THROW(StrToInt64("nope"), EConvertError);
  try {
    StrToInt("1x");
    FAIL();
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), "'1x' is not a valid integer value");
  }
  // StrToIntDef returns the default instead of throwing.
  EXPECT_EQ(StrToIntDef("?", 9), 9);
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255u, 4), "00FF");
  // The digit count is a minimum: -1 still fills all eight hex digits of a 32-bit value.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  // By default true is written as -1; passing true as the second argument writes the word instead.
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false, true), "False");
  EXPECT_TRUE(StrToBool("true"));
  EXPECT_FALSE(StrToBool("0"));
  EXPECT_THROW(StrToBool("maybe"), EConvertError);
}

TEST(Text, TrimCaseAndSearch) {
  // Trim drops every byte up to 32 at both ends, control characters included, and keeps inner
  // spaces.
  EXPECT_EQ(Trim("\t\r\n x y \x01\x1f "), "x y");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("\xC3\xA4"), "\xC3\xA4");  // UTF-8 bytes are above 32
  // UpperCase and LowerCase change only ASCII letters, and multi-byte UTF-8 passes through
  // unchanged.
  EXPECT_EQ(UpperCase("abc_Z\xC3\xA4"), "ABC_Z\xC3\xA4");
  EXPECT_EQ(LowerCase("ABC"), "abc");
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText("Hello", "Hell"));
  // CompareText ignores case, so apple sorts before Banana, and a proper prefix sorts first.
  EXPECT_LT(CompareText("apple", "Banana"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_LT(CompareText("ab", "ABC"), 0);
  EXPECT_TRUE(StartsText("MY", "mytext"));
  EXPECT_TRUE(EndsText(".DAE", "model.dae"));
  // A suffix longer than the text never matches.
  EXPECT_FALSE(EndsText("long.dae", ".dae"));
  EXPECT_TRUE(ContainsText("Some Text", "E t"));
  // Flag 0 replaces only the first case-sensitive match; rfReplaceAll replaces each match, and
  // rfIgnoreCase also matches other cases. An empty pattern leaves the text as it is.
  EXPECT_EQ(StringReplace("aAaA", "a", "x", 0), "xAaA");
  EXPECT_EQ(StringReplace("aAaA", "a", "x", rfReplaceAll), "xAxA");
  EXPECT_EQ(StringReplace("aAaA", "a", "xy", rfReplaceAll | rfIgnoreCase), "xyxyxyxy");
  EXPECT_EQ(StringReplace("abc", "", "x", rfReplaceAll), "abc");
  // Quoting doubles embedded quotes and dequoting undoes that. Dequoting stops at the closing
  // quote and drops whatever follows.
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(AnsiDequotedStr("'it''s' rest"), "it's");
  // Pos is one-based and returns 0 for no match, for an empty pattern and for a start offset of 0.
  // The third argument is the one-based position where the search begins.
  EXPECT_EQ(Pos("b", "abcb"), 2);
  EXPECT_EQ(Pos("b", "abcb", 3), 4);
  EXPECT_EQ(Pos("x", "abc"), 0);
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_EQ(Pos("a", "abc", 0), 0);
  // A leading digit or a hyphen makes an identifier invalid, while a leading underscore and later
  // digits are allowed.
  EXPECT_TRUE(IsValidIdent("_Mesh1"));
  EXPECT_FALSE(IsValidIdent("1Mesh"));
  EXPECT_FALSE(IsValidIdent("a-b"));
}

TEST(Text, LinguisticCase) {
  // The locale is switched if one is available, but the test runs either way and must give the
  // same results.
  CommaLocale LLocale;  // the process locale must not matter
  // The Ansi functions apply Unicode case mapping to UTF-8, so multi-byte letters change case,
  // unlike with the ASCII-only functions above.
  EXPECT_EQ(AnsiUpperCase("stra\xC3\x9F" "e \xC3\xA4\xC3\xB6 \xCE\xB1 \xD0\xB0 x"),
            "STRA\xC3\x9F" "E \xC3\x84\xC3\x96 \xCE\x91 \xD0\x90 X");  // sharp s has no single upper case
  EXPECT_EQ(AnsiLowerCase("\xC3\x84" "BC"), "\xC3\xA4" "bc");
  EXPECT_EQ(AnsiUpperCase("a\xFF" "b"), "A\xFF" "B");  // bytes that are not UTF-8 stay
  // AnsiSameText compares with the same Unicode mapping.
  EXPECT_TRUE(AnsiSameText("\xC3\xA4rger", "\xC3\x84RGER"));
  EXPECT_FALSE(SameText("\xC3\xA4", "\xC3\x84"));  // the ASCII rule leaves them apart
  EXPECT_LT(AnsiCompareText("a", "B"), 0);
}

TEST(Exceptions, FamilyAndTexts) {
  // RaiseListIndexError takes the bad index and the count and reports the valid range as 0 to
  // count-1.
  EXPECT_THROW(RaiseListIndexError(5, 3), EListError);
  try {
    RaiseListIndexError(5, 3);
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "List index out of range (5); valid range 0..2");
  }
  try {
    RaiseAssignError("TFoo", "TBar");
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), "Cannot assign a TFoo to a TBar");
  }
  try {
    RaiseItemNotFound();
  } catch (const EListError& E) {
    // what() carries the same text as Message().
    EXPECT_EQ(std::string(E.what()), "Eintrag nicht gefunden");
  }
  EXPECT_THROW(RaiseDuplicateItem(), EListError);
  EXPECT_THROW(RaiseAbstractError(), EAbstractError);
  EXPECT_THROW(RaiseInvalidCast(), EInvalidCast);
  // Assert throws only on false.
  EXPECT_THROW(Assert(false), EAssertionFailed);
  EXPECT_NO_THROW(Assert(true));
  // Each specific exception must be catchable through its base class.
  EXPECT_THROW(throw EArgumentOutOfRangeException(SArgumentOutOfRange), EArgumentException);
  EXPECT_THROW(throw EFileNotFoundException("x", 2), EInOutError);
  EXPECT_THROW(throw EReadError(SReadError), EStreamError);
  // SShaderVariableNotFound is a format string with one %s slot for the variable name.
  EXPECT_EQ(Format(SShaderVariableNotFound, "MVP"), "Schattierervariable \"MVP\" nicht gefunden.");
}

}  // namespace
}  // namespace vantrel
