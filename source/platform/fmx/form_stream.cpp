// Text form format: parser, printer, component reader and writer.
#include "platform/fmx/form_stream.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/rtl/strings.h"

namespace vantrel {

// Only Kind and Integer are set, so Text, List and the other fields keep their defaults.
TFormValue TFormValue::MakeInteger(int64_t AValue) {
  TFormValue LValue;
  LValue.Kind = TKind::Integer;
  LValue.Integer = AValue;
  return LValue;
}

// Text stays empty, so PrintValue formats the number through FloatText. The writer fills Text only
// for single-precision values.
TFormValue TFormValue::MakeFloat(double AValue) {
  TFormValue LValue;
  LValue.Kind = TKind::Float;
  LValue.Float = AValue;
  return LValue;
}

// Kind String; the text is printed quoted and may hold any bytes.
TFormValue TFormValue::MakeString(std::string AValue) {
  TFormValue LValue;
  LValue.Kind = TKind::String;
  LValue.Text = std::move(AValue);
  return LValue;
}

// Kind Ident. The writer uses it for enumeration names, True/False, component references, event
// method names and non-finite floats.
TFormValue TFormValue::MakeIdent(std::string AValue) {
  TFormValue LValue;
  LValue.Kind = TKind::Ident;
  LValue.Text = std::move(AValue);
  return LValue;
}

// ---------------------------------------------------------------------------
// Parser

namespace {

// IsIdentChar also accepts digits and '.', so dotted names such as "Font.Size" or "Form2.Button1"
// lex as a single Ident token.
bool IsIdentStart(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }
bool IsIdentChar(char C) { return IsIdentStart(C) || (C >= '0' && C <= '9') || C == '.'; }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// The writer spells a float that is not finite "nan", "inf" or "-inf"; the value
// stays an identifier, so that components and enumeration values keep those names.
bool NonFiniteFloat(std::string_view AText, double& AValue) {
  // Takes an optional sign, then "inf" or "nan" in any case. For example "-inf" gives minus
  // infinity and "+NaN" gives a NaN with a positive sign. On false, AValue is left untouched.
  double LSign = 1;
  if (!AText.empty() && (AText.front() == '-' || AText.front() == '+')) {
    if (AText.front() == '-') LSign = -1;
    AText.remove_prefix(1);
  }
  if (SameText(AText, "inf"))
    AValue = LSign * std::numeric_limits<double>::infinity();
  else if (SameText(AText, "nan"))
    AValue = std::copysign(std::numeric_limits<double>::quiet_NaN(), LSign);
  else
    return false;
  return true;
}

// The number a float property or ReadFloat takes from AValue.
bool FloatOfValue(const TFormValue& AValue, double& AResult) {
  // Integers are widened to double. An Ident counts only if it spells a non-finite float. Strings,
  // sets, lists and the other kinds are rejected.
  switch (AValue.Kind) {
    case TFormValue::TKind::Integer:
      AResult = static_cast<double>(AValue.Integer);
      return true;
    case TFormValue::TKind::Float:
      AResult = AValue.Float;
      return true;
    case TFormValue::TKind::Ident:
      return NonFiniteFloat(AValue.Text, AResult);
    default:
      return false;
  }
}

// Returns -1 for a non-hex character, which is why callers test the result with ">= 0".
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// One token of lookahead. Line is the line where the token starts, taken after blanks and comments
// are skipped.
struct TToken {
  enum class TKind : uint8_t { End, Ident, Integer, Float, String, Symbol };
  TKind Kind = TKind::End;
  std::string Text;
  int64_t Integer = 0;
  double Float = 0;
  char Symbol = 0;
  int Line = 1;
};

// A recursive-descent parser with one token of lookahead in FToken. The constructor already reads
// the first token, and each Advance/Expect call consumes one. Every syntax error throws
// EParserError carrying the line number.
class TParser {
 public:
  explicit TParser(std::string_view AText) : FText(AText) { Advance(); }

  // Only one top-level object is allowed, and any token left after its "end" is an error.
  TFormObject ParseRoot() {
    TFormObject LRoot = ParseObject();
    if (FToken.Kind != TToken::TKind::End) Error("End of text expected", FToken.Line);
    return LRoot;
  }

 private:
  [[noreturn]] void Error(const std::string& AMessage, int ALine) const {
    throw EParserError(Format("%s on line %d", AMessage, ALine));
  }

  // Keywords are ordinary Ident tokens compared without regard to case. The parser tells them
  // apart by where they appear.
  bool IsKeyword(const char* AWord) const {
    return FToken.Kind == TToken::TKind::Ident && SameText(FToken.Text, AWord);
  }
  bool IsSymbol(char C) const { return FToken.Kind == TToken::TKind::Symbol && FToken.Symbol == C; }
  void ExpectSymbol(char C) {
    if (!IsSymbol(C)) Error(Format("'%s' expected", std::string(1, C)), FToken.Line);
    Advance();
  }
  std::string ExpectIdent(const char* AWhat) {
    if (FToken.Kind != TToken::TKind::Ident) Error(Format("%s expected", AWhat), FToken.Line);
    std::string LText = FToken.Text;
    Advance();
    return LText;
  }

  // Grammar: a kind keyword, then "Name: Class" or just "Class", then an optional [index], then
  // properties and nested objects in any order, up to "end". For example "object Button1: TButton"
  // gives Name Button1 and ClassName TButton, while "inherited TForm1" leaves Name empty.
  TFormObject ParseObject() {
    TFormObject LObject;
    LObject.Line = FToken.Line;
    if (IsKeyword("object"))
      LObject.Kind = TFormObject::TKind::Object;
    else if (IsKeyword("inherited"))
      LObject.Kind = TFormObject::TKind::Inherited;
    else if (IsKeyword("inline"))
      LObject.Kind = TFormObject::TKind::Inline;
    else
      Error("'object' expected", FToken.Line);
    Advance();
    // This first identifier is a name only if a colon follows it; otherwise it is the class name.
    std::string LFirst = ExpectIdent("Component name");
    if (IsSymbol(':')) {
      Advance();
      LObject.Name = std::move(LFirst);
      LObject.ClassName = ExpectIdent("Class name");
    } else {
      LObject.ClassName = std::move(LFirst);
    }
    if (IsSymbol('[')) {  // creation index of an inherited component: not needed here
      Advance();
      if (FToken.Kind != TToken::TKind::Integer) Error("Integer expected", FToken.Line);
      // The index must be an Integer token, but its value is discarded.
      Advance();
      ExpectSymbol(']');
    }
    for (;;) {
      // If the text runs out inside an object, the error names that object's class so the unclosed
      // block can be found.
      if (FToken.Kind == TToken::TKind::End) Error(Format("'end' of %s expected", LObject.ClassName), FToken.Line);
      if (IsKeyword("end")) {
        Advance();
        return LObject;
      }
      // A kind keyword starts a nested object. Anything else must be a "Name = value" property.
      if (IsKeyword("object") || IsKeyword("inherited") || IsKeyword("inline"))
        LObject.Children.push_back(ParseObject());
      else
        LObject.Properties.push_back(ParseProperty());
    }
  }

  TFormProperty ParseProperty() {
    TFormProperty LProperty;
    LProperty.Line = FToken.Line;
    LProperty.Name = ExpectIdent("Property name");
    ExpectSymbol('=');
    LProperty.Value = ParseValue();
    return LProperty;
  }

  // Scalar values come straight from the current token. A Symbol token opens a compound value in
  // the second switch. The value's Line is the line of its first token.
  TFormValue ParseValue() {
    TFormValue LValue;
    LValue.Line = FToken.Line;
    switch (FToken.Kind) {
      case TToken::TKind::Integer:
        LValue.Kind = TFormValue::TKind::Integer;
        LValue.Integer = FToken.Integer;
        Advance();
        return LValue;
      case TToken::TKind::Float:
        LValue.Kind = TFormValue::TKind::Float;
        LValue.Float = FToken.Float;
        Advance();
        return LValue;
      case TToken::TKind::String:
        LValue.Kind = TFormValue::TKind::String;
        LValue.Text = FToken.Text;
        Advance();
        // Quoted pieces joined by '+' are concatenated, so 'ab' + 'cd' gives "abcd" and a long
        // string can span several lines.
        while (IsSymbol('+')) {
          Advance();
          if (FToken.Kind != TToken::TKind::String) Error("String expected", FToken.Line);
          LValue.Text += FToken.Text;
          Advance();
        }
        return LValue;
      case TToken::TKind::Ident:
        LValue.Kind = TFormValue::TKind::Ident;
        LValue.Text = FToken.Text;
        Advance();
        return LValue;
      case TToken::TKind::Symbol:
        break;
      case TToken::TKind::End:
        Error("Property value expected", FToken.Line);
    }
    // A set is a comma-separated list of identifiers in brackets, and "[]" gives an empty set. A
    // trailing comma fails in ExpectIdent.
    switch (FToken.Symbol) {
      case '[':
        LValue.Kind = TFormValue::TKind::Set;
        Advance();
        if (!IsSymbol(']')) {
          for (;;) {
            LValue.Names.push_back(ExpectIdent("Set element"));
            if (IsSymbol(']')) break;
            ExpectSymbol(',');
          }
        }
        Advance();
        return LValue;
      // List elements need no separators, and each element may itself be any value, lists
      // included.
      case '(':
        LValue.Kind = TFormValue::TKind::List;
        Advance();
        while (!IsSymbol(')')) {
          if (FToken.Kind == TToken::TKind::End) Error("')' expected", FToken.Line);
          LValue.List.push_back(ParseValue());
        }
        Advance();
        return LValue;
      // Each collection item is "item", an optional [index] that is skipped, its properties, then
      // "end". "<>" gives a collection with no items.
      case '<':
        LValue.Kind = TFormValue::TKind::Collection;
        Advance();
        while (!IsSymbol('>')) {
          TFormValue::TItem LItem;
          LItem.Line = FToken.Line;
          if (!IsKeyword("item")) Error("'item' expected", FToken.Line);
          Advance();
          if (IsSymbol('[')) {
            Advance();
            if (FToken.Kind != TToken::TKind::Integer) Error("Integer expected", FToken.Line);
            Advance();
            ExpectSymbol(']');
          }
          while (!IsKeyword("end")) {
            if (FToken.Kind == TToken::TKind::End) Error("'end' of item expected", FToken.Line);
            LItem.Properties.push_back(ParseProperty());
          }
          Advance();
          LValue.Items.push_back(std::move(LItem));
        }
        Advance();
        return LValue;
      // ReadBinary scans the raw text after '{' itself. Advance then lexes the token after the
      // closing '}'.
      case '{':
        LValue.Kind = TFormValue::TKind::Binary;
        ReadBinary(LValue.Binary);
        Advance();
        return LValue;
      // The lexer leaves a sign as a Symbol only when no digit follows it. So "-inf" arrives as
      // '-' then Ident "inf" and is rebuilt as Ident "-inf". Anything else after a lone sign, such
      // as "- 5", is an error.
      case '-':
      case '+': {
        const char LSign = FToken.Symbol;
        Advance();
        double LNumber;
        if (FToken.Kind == TToken::TKind::Ident && NonFiniteFloat(FToken.Text, LNumber)) {
          LValue.Kind = TFormValue::TKind::Ident;
          LValue.Text = LSign + FToken.Text;
          Advance();
          return LValue;
        }
        Error(Format("Invalid property value '%s'", std::string(1, LSign)), LValue.Line);
      }
      default:
        Error(Format("Invalid property value '%s'", std::string(1, FToken.Symbol)), FToken.Line);
    }
  }

  // The lexer stands on the '{' token: reads hex pairs up to '}'.
  void ReadBinary(std::vector<uint8_t>& ABytes) {
    // LHigh holds the first nibble of a pair, or -1 when no nibble is pending. Blanks may fall
    // anywhere, even inside a pair: "{0 A FF}" gives the bytes 0x0A and 0xFF.
    int LHigh = -1;
    for (;;) {
      if (FPos >= FText.size()) Error("'}' expected", FLine);
      const char C = FText[FPos++];
      if (C == '}') break;
      // Newlines are counted before blanks are skipped, so tokens after the block report the right
      // line.
      if (C == '\n') ++FLine;
      if (static_cast<unsigned char>(C) <= ' ') continue;
      const int LDigit = HexDigit(C);
      if (LDigit < 0) Error(Format("Invalid binary value '%s'", std::string(1, C)), FLine);
      if (LHigh < 0) {
        LHigh = LDigit;
      } else {
        ABytes.push_back(static_cast<uint8_t>((LHigh << 4) | LDigit));
        LHigh = -1;
      }
    }
    if (LHigh >= 0) Error("Odd number of hex digits in binary value", FLine);
  }

  // Skips blanks and comments, resets the token and records its line. At end of text the token
  // stays End. The first character picks the token kind: a letter or '_' starts an identifier, a
  // digit or a sign followed by a digit starts a number, '$' starts a hex number, a quote or '#'
  // starts a string, and any other character is a one-character symbol.
  void Advance() {
    SkipBlanks();
    FToken = TToken();
    FToken.Line = FLine;
    if (FPos >= FText.size()) return;
    const char C = FText[FPos];
    if (IsIdentStart(C)) {
      const size_t LStart = FPos;
      while (FPos < FText.size() && IsIdentChar(FText[FPos])) ++FPos;
      FToken.Kind = TToken::TKind::Ident;
      FToken.Text = FText.substr(LStart, FPos - LStart);
    } else if (IsDigit(C) || ((C == '-' || C == '+') && FPos + 1 < FText.size() && IsDigit(FText[FPos + 1]))) {
      ReadNumber();
    } else if (C == '$') {
      ReadHexNumber();
    } else if (C == '\'' || C == '#') {
      ReadString();
    } else {
      FToken.Kind = TToken::TKind::Symbol;
      FToken.Symbol = C;
      ++FPos;
    }
  }

  // Every byte up to and including space counts as a blank. A "//" comment runs up to its newline,
  // which is left for the next pass to count.
  void SkipBlanks() {
    while (FPos < FText.size()) {
      const char C = FText[FPos];
      if (C == '\n') {
        ++FLine;
        ++FPos;
      } else if (static_cast<unsigned char>(C) <= ' ') {
        ++FPos;
      } else if (C == '/' && FPos + 1 < FText.size() && FText[FPos + 1] == '/') {
        while (FPos < FText.size() && FText[FPos] != '\n') ++FPos;
      } else {
        return;
      }
    }
  }

  // Reads an optional sign, digits, an optional fraction and an optional exponent. A fraction or
  // an exponent makes the token a Float: "12" is an Integer, while "1.5" and "2e3" (2000) are
  // Floats.
  void ReadNumber() {
    const size_t LStart = FPos;
    if (FText[FPos] == '-' || FText[FPos] == '+') ++FPos;
    bool LFloat = false;
    while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
    if (FPos < FText.size() && FText[FPos] == '.') {
      LFloat = true;
      ++FPos;
      while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
    }
    if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
      LFloat = true;
      ++FPos;
      if (FPos < FText.size() && (FText[FPos] == '-' || FText[FPos] == '+')) ++FPos;
      // An exponent needs at least one digit, so "1e" and "1e+" are errors.
      if (FPos >= FText.size() || !IsDigit(FText[FPos])) Error("Invalid number", FLine);
      while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
    }
    // A number runs into a letter or a second point: "12a", "1.2.3".
    if (FPos < FText.size() && (IsIdentChar(FText[FPos]) || FText[FPos] == '$'))
      Error(Format("Invalid number '%s'", std::string(FText.substr(LStart, FPos - LStart + 1))), FLine);
    std::string_view LText = FText.substr(LStart, FPos - LStart);
    // std::from_chars does not accept a leading '+', so it is stripped here; a '-' is kept and
    // parsed.
    if (LText.front() == '+') LText.remove_prefix(1);
    const char* LFirst = LText.data();
    const char* LLast = LText.data() + LText.size();
    if (LFloat) {
      FToken.Kind = TToken::TKind::Float;
      auto [LEnd, LError] = std::from_chars(LFirst, LLast, FToken.Float);
      // Overflow such as "99999999999999999999" (beyond int64), or input that is only partly
      // consumed, reports the whole number text.
      if (LError != std::errc() || LEnd != LLast) Error(Format("Invalid number '%s'", std::string(LText)), FLine);
    } else {
      FToken.Kind = TToken::TKind::Integer;
      auto [LEnd, LError] = std::from_chars(LFirst, LLast, FToken.Integer);
      if (LError != std::errc() || LEnd != LLast) Error(Format("Invalid number '%s'", std::string(LText)), FLine);
    }
  }

  // Takes '$' and then 1 to 16 hex digits, shifted into a 64-bit value. No digits, more than 16
  // digits, or an identifier character straight after the digits is an error.
  void ReadHexNumber() {
    ++FPos;
    uint64_t LValue = 0;
    size_t LDigits = 0;
    while (FPos < FText.size() && HexDigit(FText[FPos]) >= 0) {
      LValue = (LValue << 4) | static_cast<uint64_t>(HexDigit(FText[FPos]));
      ++FPos;
      ++LDigits;
    }
    if (LDigits == 0 || LDigits > 16 || (FPos < FText.size() && IsIdentChar(FText[FPos])))
      Error("Invalid hexadecimal number", FLine);
    FToken.Kind = TToken::TKind::Integer;
    // Eight digits hold a 32-bit value ("$FFFFFFFF" is -1 as an Integer).
    FToken.Integer = LDigits <= 8 ? static_cast<int32_t>(static_cast<uint32_t>(LValue)) : static_cast<int64_t>(LValue);
  }

  // A string token is a run of quoted pieces and #codes with nothing between them. For example
  // 'it''s'#13#10 gives "it's" followed by CR LF. The token ends at the first other character, and
  // a quoted piece may not cross a line break.
  void ReadString() {
    FToken.Kind = TToken::TKind::String;
    while (FPos < FText.size()) {
      const char C = FText[FPos];
      if (C == '\'') {
        ++FPos;
        for (;;) {
          if (FPos >= FText.size() || FText[FPos] == '\n' || FText[FPos] == '\r') Error("Unterminated string", FLine);
          if (FText[FPos] == '\'') {
            // A doubled quote inside a piece stands for one quote character.
            if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
              FToken.Text += '\'';
              FPos += 2;
              continue;
            }
            ++FPos;
            break;
          }
          FToken.Text += FText[FPos++];
        }
      } else if (C == '#') {
        ++FPos;
        uint32_t LCode = 0;
        size_t LDigits = 0;
        if (FPos < FText.size() && FText[FPos] == '$') {
          ++FPos;
          while (FPos < FText.size() && HexDigit(FText[FPos]) >= 0 && LDigits < 6) {
            LCode = LCode * 16 + static_cast<uint32_t>(HexDigit(FText[FPos++]));
            ++LDigits;
          }
        } else {
          while (FPos < FText.size() && IsDigit(FText[FPos]) && LDigits < 7) {
            LCode = LCode * 10 + static_cast<uint32_t>(FText[FPos++] - '0');
            ++LDigits;
          }
        }
        if (LDigits == 0 || LCode > 0x10FFFF) Error("Invalid character code in string", FLine);
        AppendCodePoint(FToken.Text, LCode);
      } else {
        return;
      }
    }
  }

  // FText is a view, so the text must outlive the parser; ParseForm uses the parser only inside
  // the call. FPos indexes the next unread character and FLine is the current line.
  std::string_view FText;
  size_t FPos = 0;
  int FLine = 1;
  TToken FToken;
};

// ---------------------------------------------------------------------------
// Printer

std::string QuoteString(const std::string& AText) {
  // Printable runs go inside quotes, with each quote doubled. Bytes below space are written as #n
  // outside the quotes: "a'b\n" becomes 'a''b'#10. Bytes of 0x80 and above stay inside the quotes
  // unchanged.
  if (AText.empty()) return "''";
  std::string LResult;
  bool LInQuotes = false;
  for (char C : AText) {
    if (static_cast<unsigned char>(C) < ' ') {
      if (LInQuotes) LResult += '\'';
      LInQuotes = false;
      LResult += '#' + std::to_string(static_cast<unsigned char>(C));
    } else {
      if (!LInQuotes) LResult += '\'';
      LInQuotes = true;
      if (C == '\'') LResult += '\'';
      LResult += C;
    }
  }
  if (LInQuotes) LResult += '\'';
  return LResult;
}

// to_chars writes the shortest text that reads back to the same double. If that text has no '.',
// 'e' or 'n' ("nan", "inf"), ".0" is appended, so 2 is written as "2.0" and reads back as a Float
// rather than an Integer.
std::string FloatText(double AValue) {
  char LBuffer[64];
  auto [LEnd, LError] = std::to_chars(LBuffer, LBuffer + sizeof(LBuffer), AValue);
  (void)LError;
  std::string LText(LBuffer, LEnd);
  // Keep the value a float when read back.
  if (LText.find_first_of(".eEn") == std::string::npos) LText += ".0";
  return LText;
}

// Declared ahead because PrintValue and PrintProperties call each other for collection items.
void PrintProperties(const std::vector<TFormProperty>& AProperties, int AIndent, std::string& AOut);

// Each indent level is two spaces. List elements, collection items and every 32 bytes of binary
// data start a new line one level deeper. The closing bracket follows the last element directly,
// so "(1 2)" prints as "(", a line "  1", a line "  2)".
void PrintValue(const TFormValue& AValue, int AIndent, std::string& AOut) {
  const std::string LPad(static_cast<size_t>(AIndent) * 2, ' ');
  switch (AValue.Kind) {
    case TFormValue::TKind::Integer:
      AOut += std::to_string(AValue.Integer);
      break;
    case TFormValue::TKind::Float:
      // A non-empty Text, as set by the writer for single-precision values, is printed as it
      // stands.
      AOut += AValue.Text.empty() ? FloatText(AValue.Float) : AValue.Text;
      break;
    case TFormValue::TKind::String:
      AOut += QuoteString(AValue.Text);
      break;
    case TFormValue::TKind::Ident:
      AOut += AValue.Text;
      break;
    case TFormValue::TKind::Set:
      AOut += '[';
      for (size_t I = 0; I < AValue.Names.size(); ++I) {
        if (I > 0) AOut += ", ";
        AOut += AValue.Names[I];
      }
      AOut += ']';
      break;
    case TFormValue::TKind::List:
      AOut += '(';
      for (const TFormValue& LItem : AValue.List) {
        AOut += '\n' + LPad + "  ";
        PrintValue(LItem, AIndent + 1, AOut);
      }
      AOut += ')';
      break;
    case TFormValue::TKind::Collection:
      AOut += '<';
      for (const TFormValue::TItem& LItem : AValue.Items) {
        AOut += '\n' + LPad + "  item\n";
        PrintProperties(LItem.Properties, AIndent + 2, AOut);
        AOut += LPad + "  end";
      }
      AOut += '>';
      break;
    case TFormValue::TKind::Binary: {
      static const char CHex[] = "0123456789ABCDEF";
      AOut += '{';
      for (size_t I = 0; I < AValue.Binary.size(); ++I) {
        if (I % 32 == 0) AOut += '\n' + LPad + "  ";
        AOut += CHex[AValue.Binary[I] >> 4];
        AOut += CHex[AValue.Binary[I] & 15];
      }
      AOut += '}';
      break;
    }
  }
}

void PrintProperties(const std::vector<TFormProperty>& AProperties, int AIndent, std::string& AOut) {
  const std::string LPad(static_cast<size_t>(AIndent) * 2, ' ');
  for (const TFormProperty& LProperty : AProperties) {
    AOut += LPad + LProperty.Name + " = ";
    PrintValue(LProperty.Value, AIndent, AOut);
    AOut += '\n';
  }
}

// CKinds is indexed by Kind, so the kinds map to "object", "inherited" and "inline" in that order.
// An empty Name prints just "object TClass".
void PrintObject(const TFormObject& AObject, int AIndent, std::string& AOut) {
  const std::string LPad(static_cast<size_t>(AIndent) * 2, ' ');
  static const char* const CKinds[] = {"object", "inherited", "inline"};
  AOut += LPad + CKinds[static_cast<int>(AObject.Kind)] + ' ';
  if (!AObject.Name.empty()) AOut += AObject.Name + ": ";
  AOut += AObject.ClassName + '\n';
  PrintProperties(AObject.Properties, AIndent + 1, AOut);
  for (const TFormObject& LChild : AObject.Children) PrintObject(LChild, AIndent + 1, AOut);
  AOut += LPad + "end\n";
}

}  // namespace

// The parser only views AText during this call. The returned tree holds its own copies of the
// text.
TFormObject ParseForm(std::string_view AText) { return TParser(AText).ParseRoot(); }

std::string PrintForm(const TFormObject& AObject) {
  std::string LText;
  PrintObject(AObject, 0, LText);
  return LText;
}

// ---------------------------------------------------------------------------
// Reader

namespace {

// ReadProperty turns this EConvertError into an EReadError that carries the property path and
// line.
const char SInvalidPropertyValue[] = "Invalid property value";

[[noreturn]] void InvalidValue() { throw EConvertError(SInvalidPropertyValue); }

// "Font.Size" gives {"Font", "Size"}, and a name with no dot gives one part. The parts are views
// into AName.
std::vector<std::string_view> SplitPath(std::string_view AName) {
  std::vector<std::string_view> LParts;
  size_t LStart = 0;
  for (;;) {
    const size_t LDot = AName.find('.', LStart);
    LParts.push_back(AName.substr(LStart, LDot == std::string_view::npos ? std::string_view::npos : LDot - LStart));
    if (LDot == std::string_view::npos) return LParts;
    LStart = LDot + 1;
  }
}

}  // namespace

TComponent* TReader::ReadComponent(std::string_view AText, TComponent* ARoot, TComponent* AOwner) {
  return ReadComponent(ParseForm(AText), ARoot, AOwner);
}

// A fresh TReader is made for each call, so fixups, loaded components and dispatch state never
// carry over between reads.
TComponent* TReader::ReadComponent(const TFormObject& AForm, TComponent* ARoot, TComponent* AOwner) {
  TReader LReader;
  return LReader.Run(AForm, ARoot, AOwner);
}

void TReader::Error(const std::string& AMessage, int ALine) const {
  throw EReadError(Format("%s on line %d", AMessage, ALine));
}

// Works in two modes. With a null ARoot, the root is created from the form. Otherwise the form is
// loaded into ARoot, and its component count is saved so that a failure can undo the additions.
// Properties and children are read first. Component references are resolved only after every
// component exists. Then csReading is cleared on every loaded component, and Loaded is called on
// each in creation order.
TComponent* TReader::Run(const TFormObject& AForm, TComponent* ARoot, TComponent* AOwner) {
  const bool LCreatedRoot = ARoot == nullptr;
  size_t LRootComponents = 0;
  try {
    if (LCreatedRoot) {
      FRoot = CreateComponent(AForm, nullptr);
      (void)AOwner;
    } else {
      FRoot = ARoot;
      LRootComponents = static_cast<size_t>(ARoot->ComponentCount());
      ARoot->IncludeState(csLoading);
      ARoot->IncludeState(csReading);
      FLoaded.push_back(ARoot);
      if (!AForm.Name.empty() && AForm.Name != ARoot->Name()) ARoot->SetName(AForm.Name);
    }
    // AOwner receives only a root created here; when an existing root is passed, AOwner is
    // ignored.
    if (LCreatedRoot && AOwner) AOwner->InsertComponent(FRoot);
    ReadProperties(FRoot, AForm.Properties, FRoot->Name());
    ReadChildren(AForm, FRoot);

    // A reference resolves to the root itself, to a component found under the root, or, for a
    // dotted "Form2.Button1", to Button1 inside the component that FindGlobalComponent returns for
    // "Form2".
    for (const TFixup& LFixup : FFixups) {
      TComponent* LTarget = nullptr;
      if (SameText(LFixup.Reference, FRoot->Name()))
        LTarget = FRoot;
      else
        LTarget = FRoot->FindComponent(LFixup.Reference);
      if (!LTarget) {
        const size_t LDot = LFixup.Reference.find('.');
        if (LDot != std::string::npos) {
          TComponent* LOwner = FindGlobalComponent(std::string_view(LFixup.Reference).substr(0, LDot));
          if (LOwner) LTarget = LOwner->FindComponent(std::string_view(LFixup.Reference).substr(LDot + 1));
        }
      }
      const std::string LWhere = LFixup.Path + "." + LFixup.Property->Name();
      if (!LTarget) Error(Format("Error reading %s: component '%s' not found", LWhere, LFixup.Reference), LFixup.Line);
      try {
        LFixup.Property->SetValue(*LFixup.Instance, TValue::FromObject(LFixup.Property->PropType(), LTarget));
      } catch (const Exception& E) {
        Error(Format("Error reading %s: %s", LWhere, E.Message()), LFixup.Line);
      }
    }
    // csReading is cleared on all components before any Loaded call, so each Loaded handler sees
    // the whole tree out of the reading state.
    for (TComponent* LComponent : FLoaded) LComponent->ExcludeState(csReading);
    for (TComponent* LComponent : FLoaded) LComponent->Loaded();
  } catch (...) {
    // Leave nothing half-built behind.
    if (LCreatedRoot) {
      // A root created here is freed. For an existing root, the components added since the start
      // are freed from the last one back, and its loading states are cleared.
      if (FRoot) FRoot->Free();
    } else {
      while (static_cast<size_t>(ARoot->ComponentCount()) > LRootComponents)
        ARoot->Components(ARoot->ComponentCount() - 1)->Free();
      ARoot->ExcludeState(csReading);
      ARoot->ExcludeState(csLoading);
    }
    throw;
  }
  return FRoot;
}

// An inherited object creates nothing: it reuses the component of that name found under the root,
// which must already exist, and marks it as loading. Any other object needs a registered,
// non-abstract TComponent class. The loading states are set before Construct(FRoot), so the
// constructor already sees them.
TComponent* TReader::CreateComponent(const TFormObject& AObject, TComponent* AParent) {
  if (AObject.Kind == TFormObject::TKind::Inherited) {
    TComponent* LExisting = FRoot ? FRoot->FindComponent(AObject.Name) : nullptr;
    if (!LExisting) Error(Format("Ancestor for '%s' not found", AObject.Name), AObject.Line);
    LExisting->IncludeState(csLoading);
    LExisting->IncludeState(csReading);
    FLoaded.push_back(LExisting);
    return LExisting;
  }
  TClass LClass = GetClass(AObject.ClassName);
  // Thrown directly rather than through Error, and ReadProperty passes EClassNotFound on
  // unchanged.
  if (!LClass) throw EClassNotFound(Format("Class %s not found on line %d", AObject.ClassName, AObject.Line));
  if (!LClass->InheritsFrom(TComponent::ClassInfo()) || LClass->IsAbstract())
    Error(Format("Class %s is not a component class", AObject.ClassName), AObject.Line);
  auto* LComponent = static_cast<TComponent*>(LClass->NewInstance());
  LComponent->IncludeState(csLoading);
  LComponent->IncludeState(csReading);
  if (AObject.Kind == TFormObject::TKind::Inline) LComponent->IncludeState(csInline);
  try {
    LComponent->Construct(FRoot);
    LComponent->AfterConstruction();
  } catch (const Exception& E) {
    // A component whose construction failed never joins FLoaded, so Loaded is called only on fully
    // built objects.
    delete LComponent;
    Error(Format("Error creating %s: %s", AObject.ClassName, E.Message()), AObject.Line);
  }
  FLoaded.push_back(LComponent);
  try {
    if (!AObject.Name.empty()) LComponent->SetName(AObject.Name);
    if (AParent) LComponent->SetParentComponent(AParent);
  } catch (const Exception& E) {
    // When FRoot is null this component is the root being created. Run's cleanup cannot reach it
    // because FRoot was never assigned, so it is freed here.
    if (!FRoot) LComponent->Free();
    Error(E.Message(), AObject.Line);
  }
  return LComponent;
}

// Depth first: each child is created and its properties are read before its own children are
// created. Property paths begin at the child's own name.
void TReader::ReadChildren(const TFormObject& AObject, TComponent* AParent) {
  for (const TFormObject& LChild : AObject.Children) {
    TComponent* LComponent = CreateComponent(LChild, AParent);
    ReadProperties(LComponent, LChild.Properties, LComponent->Name());
    ReadChildren(LChild, LComponent);
  }
}

void TReader::ReadProperties(TPersistent* AInstance, const std::vector<TFormProperty>& AProperties,
                             const std::string& APath) {
  for (const TFormProperty& LProperty : AProperties) ReadProperty(AInstance, LProperty, APath);
}

// A dotted name walks through readable class-typed properties: "Font.Size" fetches the Font
// object, then sets Size on it. If the last part is not a published property, it is offered to
// DefineProperties through the FDefined fields. EReadError and EClassNotFound pass through
// unchanged. Any other Exception becomes "Error reading Path.Name: message" with the line.
void TReader::ReadProperty(TPersistent* AInstance, const TFormProperty& AProperty, const std::string& APath) {
  const std::string LWhere = APath + "." + AProperty.Name;
  try {
    const std::vector<std::string_view> LParts = SplitPath(AProperty.Name);
    TPersistent* LInstance = AInstance;
    std::string LPath = APath;
    for (size_t I = 0; I + 1 < LParts.size(); ++I) {
      const TPropertyInfo* LInfo = LInstance->ClassType()->FindProperty(LParts[I]);
      if (!LInfo || LInfo->Kind() != TTypeKind::tkClass || !LInfo->IsReadable())
        Error(Format("Property %s does not exist", LWhere), AProperty.Line);
      auto* LNext = dynamic_cast<TPersistent*>(LInfo->GetValue(*LInstance).AsObject());
      if (!LNext) Error(Format("Property %s does not exist", LWhere), AProperty.Line);
      LInstance = LNext;
      // LPath grows with each step, so fixups and collection items report the full chain.
      LPath += "." + std::string(LParts[I]);
    }
    const std::string_view LName = LParts.back();
    if (const TPropertyInfo* LInfo = LInstance->ClassType()->FindProperty(LName)) {
      SetPropertyValue(LInstance, *LInfo, AProperty.Value, LPath, AProperty.Line);
      return;
    }
    // These three fields are the handshake with DefineProperty and DefineBinaryProperty. If no
    // call there matches the name, FDefinedHandled stays false.
    FDefinedName = LName;
    FDefinedValue = &AProperty.Value;
    FDefinedHandled = false;
    LInstance->DefineProperties(*this);
    FDefinedValue = nullptr;
    if (!FDefinedHandled) Error(Format("Property %s does not exist", LWhere), AProperty.Line);
  } catch (const EReadError&) {
    throw;
  } catch (const EClassNotFound&) {
    throw;
  } catch (const Exception& E) {
    Error(Format("Error reading %s: %s", LWhere, E.Message()), AProperty.Line);
  }
}

// Converts the form value according to the property type's kind. Each kind accepts only the form
// kinds that fit it, and anything else raises InvalidValue.
void TReader::SetPropertyValue(TPersistent* AInstance, const TPropertyInfo& AInfo, const TFormValue& AValue,
                               const std::string& APath, int ALine) {
  using TKind = TFormValue::TKind;
  const TTypeInfo* LType = AInfo.PropType();
  switch (LType->Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: {
      int64_t LValue = 0;
      const auto* LIntType = static_cast<const TIntegerTypeInfo*>(LType);
      // An integer comes from an Integer value, or from an Ident that the type's IdentToInt
      // translates.
      if (AValue.Kind == TKind::Integer)
        LValue = AValue.Integer;
      else if (!(AValue.Kind == TKind::Ident && LIntType->IdentToInt && LIntType->IdentToInt(AValue.Text, LValue)))
        InvalidValue();
      // Colours and other unsigned values are written in hex as negative Integers.
      if (!LIntType->InRange(LValue) && LValue < 0 && LIntType->MaxValue == UINT32_MAX && LValue >= INT32_MIN)
        LValue = static_cast<uint32_t>(LValue);
      // The range is checked after the reinterpretation. For example, "$FFFF0000" reads as -65536;
      // for a type whose MaxValue is UINT32_MAX it becomes 4294901760 and passes.
      if (!LIntType->InRange(LValue)) InvalidValue();
      AInfo.SetValue(*AInstance, TValue::FromOrdinal(LType, LValue));
      return;
    }
    // Accepts an Integer, a Float, or an inf/nan identifier, through FloatOfValue.
    case TTypeKind::tkFloat: {
      double LValue = 0;
      if (!FloatOfValue(AValue, LValue)) InvalidValue();
      AInfo.SetValue(*AInstance, TValue::FromFloat(static_cast<const TFloatTypeInfo*>(LType), LValue));
      return;
    }
    case TTypeKind::tkChar:
    case TTypeKind::tkString:
      if (AValue.Kind != TKind::String) InvalidValue();
      AInfo.SetValue(*AInstance, TValue::FromText(LType, AValue.Text));
      return;
    case TTypeKind::tkEnumeration: {
      if (AValue.Kind != TKind::Ident) InvalidValue();
      // The name is matched by ValueOf; a negative result means the name is not a value of the
      // enumeration.
      const int LOrdinal = static_cast<const TEnumTypeInfo*>(LType)->ValueOf(AValue.Text);
      if (LOrdinal < 0) InvalidValue();
      AInfo.SetValue(*AInstance, TValue::FromOrdinal(LType, LOrdinal));
      return;
    }
    case TTypeKind::tkSet: {
      if (AValue.Kind != TKind::Set) InvalidValue();
      const auto* LSetType = static_cast<const TSetTypeInfo*>(LType);
      // Each element's ordinal sets its bit: elements with ordinals 0 and 2 give bits 0b101 = 5.
      // Ordinals of 64 or more are rejected.
      uint64_t LBits = 0;
      for (const std::string& LName : AValue.Names) {
        const int LOrdinal = LSetType->ElementType()->ValueOf(LName);
        if (LOrdinal < 0 || LOrdinal >= 64) InvalidValue();
        LBits |= uint64_t(1) << LOrdinal;
      }
      AInfo.SetValue(*AInstance, TValue::FromSetBits(LSetType, LBits));
      return;
    }
    case TTypeKind::tkClass: {
      const auto* LClass = static_cast<TClass>(LType);
      if (LClass->InheritsFrom(TComponent::ClassInfo())) {
        // "nil" clears the reference at once. Any other name is kept as a fixup, because it may
        // name a component that appears later in the text.
        if (AValue.Kind != TKind::Ident) InvalidValue();
        if (SameText(AValue.Text, "nil"))
          AInfo.SetValue(*AInstance, TValue::FromObject(LType, nullptr));
        else
          FFixups.push_back({AInstance, &AInfo, AValue.Text, APath, ALine});
        return;
      }
      // The collection object the property already holds is filled in place: it is cleared, then
      // one Add per item, with paths such as "Button1.Items[0]". EndUpdate runs on both the normal
      // and the failing path.
      if (LClass->InheritsFrom(TCollection::ClassInfo()) && AValue.Kind == TKind::Collection) {
        auto* LCollection = static_cast<TCollection*>(AInfo.GetValue(*AInstance).AsObject());
        if (!LCollection) InvalidValue();
        LCollection->BeginUpdate();
        try {
          LCollection->Clear();
          for (size_t I = 0; I < AValue.Items.size(); ++I) {
            TCollectionItem* LItem = LCollection->Add();
            ReadProperties(LItem, AValue.Items[I].Properties, Format("%s.%s[%d]", APath, AInfo.Name(), static_cast<int>(I)));
          }
        } catch (...) {
          LCollection->EndUpdate();
          throw;
        }
        LCollection->EndUpdate();
        return;
      }
      InvalidValue();
    }
    // The method is bound on the root by name. The name is also stored on the component, and the
    // writer reads it back from there.
    case TTypeKind::tkMethod: {
      if (AValue.Kind != TKind::Ident) InvalidValue();
      BindEvent(*AInstance, AInfo, *FRoot, AValue.Text);
      if (auto* LComponent = dynamic_cast<TComponent*>(AInstance)) LComponent->SetEventBinding(AInfo.Name(), AValue.Text);
      return;
    }
    default:
      InvalidValue();
  }
}

// On a frame that is not a list, every read returns the same single value. On a list frame, each
// read returns the next element, and reading past the end throws.
const TFormValue& TReader::Next() {
  if (FValueStack.empty()) throw EConvertError("No value to read");
  TOpenValue& LTop = FValueStack.back();
  if (!LTop.IsList) return *LTop.Value;
  if (LTop.Pos >= LTop.Value->List.size()) throw EConvertError("List value expected");
  return LTop.Value->List[LTop.Pos++];
}

std::string TReader::ReadString() {
  const TFormValue& LValue = Next();
  if (LValue.Kind != TFormValue::TKind::String) throw EConvertError(SInvalidPropertyValue);
  return LValue.Text;
}

int64_t TReader::ReadInt64() {
  const TFormValue& LValue = Next();
  if (LValue.Kind != TFormValue::TKind::Integer) throw EConvertError(SInvalidPropertyValue);
  return LValue.Integer;
}

// Reads through ReadInt64 and rejects values outside the 32-bit range.
int32_t TReader::ReadInteger() {
  const int64_t LValue = ReadInt64();
  if (LValue < INT32_MIN || LValue > INT32_MAX) throw EConvertError(SInvalidPropertyValue);
  return static_cast<int32_t>(LValue);
}

double TReader::ReadFloat() {
  double LResult = 0;
  if (!FloatOfValue(Next(), LResult)) throw EConvertError(SInvalidPropertyValue);
  return LResult;
}

// Booleans are the identifiers True and False, in any case.
bool TReader::ReadBoolean() {
  const std::string LIdent = ReadIdent();
  if (SameText(LIdent, "True")) return true;
  if (SameText(LIdent, "False")) return false;
  throw EConvertError(SInvalidPropertyValue);
}

std::string TReader::ReadIdent() {
  const TFormValue& LValue = Next();
  if (LValue.Kind != TFormValue::TKind::Ident) throw EConvertError(SInvalidPropertyValue);
  return LValue.Text;
}

// Pushes a list frame that points into the form tree, so the reads that follow walk its elements.
void TReader::ReadListBegin() {
  const TFormValue& LValue = Next();
  if (LValue.Kind != TFormValue::TKind::List) throw EConvertError(SInvalidPropertyValue);
  FValueStack.push_back({&LValue, 0, true});
}

// Also true when no frame is open, or when the top frame is not a list.
bool TReader::EndOfList() const {
  return FValueStack.empty() || !FValueStack.back().IsList ||
         FValueStack.back().Pos >= FValueStack.back().Value->List.size();
}

// Every element must have been read; elements left over make this call throw.
void TReader::ReadListEnd() {
  if (FValueStack.empty() || !FValueStack.back().IsList || !EndOfList()) throw EConvertError("End of list expected");
  FValueStack.pop_back();
}

// Reading the items' properties goes through ReadProperty, which overwrites the FDefined fields.
// They are saved here and restored by LRestore on both paths, together with EndUpdate. Items are
// named "Name[i]" after the defined property.
void TReader::ReadCollection(TCollection* ACollection) {
  const TFormValue& LValue = Next();
  if (LValue.Kind != TFormValue::TKind::Collection || !ACollection) throw EConvertError(SInvalidPropertyValue);
  // The items' own defined properties reuse the reader's dispatch state.
  const std::string LName = FDefinedName;
  const TFormValue* LDefinedValue = FDefinedValue;
  const bool LDefinedHandled = FDefinedHandled;
  const auto LRestore = [&] {
    FDefinedName = LName;
    FDefinedValue = LDefinedValue;
    FDefinedHandled = LDefinedHandled;
    ACollection->EndUpdate();
  };
  ACollection->BeginUpdate();
  try {
    ACollection->Clear();
    for (size_t I = 0; I < LValue.Items.size(); ++I)
      ReadProperties(ACollection->Add(), LValue.Items[I].Properties, Format("%s[%d]", LName, static_cast<int>(I)));
  } catch (...) {
    LRestore();
    throw;
  }
  LRestore();
}

// Acts only on the first call whose name matches the pending property, compared without case, and
// that has a read procedure; other calls do nothing. The value is pushed as a non-list frame, and
// the stack is cut back to its earlier depth even when the reader throws.
void TReader::DefineProperty(const std::string& AName, TReaderProc AReadData, TWriterProc, bool) {
  if (FDefinedHandled || !FDefinedValue || !SameText(AName, FDefinedName) || !AReadData) return;
  FDefinedHandled = true;
  const size_t LDepth = FValueStack.size();
  FValueStack.push_back({FDefinedValue, 0, false});
  try {
    AReadData(*this);
  } catch (...) {
    FValueStack.resize(LDepth);
    throw;
  }
  FValueStack.resize(LDepth);
}

// The pending value must be Binary; its bytes go straight to the read procedure.
void TReader::DefineBinaryProperty(const std::string& AName, TBinaryReadProc AReadData, TBinaryWriteProc, bool) {
  if (FDefinedHandled || !FDefinedValue || !SameText(AName, FDefinedName) || !AReadData) return;
  FDefinedHandled = true;
  if (FDefinedValue->Kind != TFormValue::TKind::Binary) throw EConvertError(SInvalidPropertyValue);
  AReadData(FDefinedValue->Binary);
}

// ---------------------------------------------------------------------------
// Writer

std::string TWriter::WriteComponent(TComponent* ARoot) { return PrintForm(WriteTree(ARoot)); }

// A fresh writer walks the tree. csWriting is set on the root for the whole walk and cleared on
// success and on failure.
TFormObject TWriter::WriteTree(TComponent* ARoot) {
  TWriter LWriter;
  LWriter.FRoot = ARoot;
  ARoot->IncludeState(csWriting);
  try {
    TFormObject LResult = LWriter.WriteObject(ARoot);
    ARoot->ExcludeState(csWriting);
    return LResult;
  } catch (...) {
    ARoot->ExcludeState(csWriting);
    throw;
  }
}

// Properties come first, then each child that GetChildren reports for this root, each written as a
// nested object.
TFormObject TWriter::WriteObject(TComponent* AComponent) {
  TFormObject LObject;
  LObject.Name = AComponent->Name();
  LObject.ClassName = AComponent->ClassName();
  WriteProperties(AComponent, "", LObject.Properties);
  AComponent->GetChildren([&](TComponent* AChild) { LObject.Children.push_back(WriteObject(AChild)); }, FRoot);
  return LObject;
}

// Goes through every published property. The Name of a top-level component is skipped because the
// object header carries it, and properties that are not stored are skipped. Events come from the
// component's EventBindings. Component-typed properties become references, collections become
// <...> values, and other persistent objects are flattened under a "Prop." prefix, such as
// "Font.Size". Plain values are written only when writable and not at their default. Finally
// DefineProperties adds the defined properties under the same prefix.
void TWriter::WriteProperties(TPersistent* AInstance, const std::string& APrefix, std::vector<TFormProperty>& AOut) {
  auto* LComponent = dynamic_cast<TComponent*>(AInstance);
  for (const TPropertyInfo* LInfo : AInstance->ClassType()->Properties()) {
    const std::string LName = APrefix + LInfo->Name();
    // The empty-prefix test means a flattened sub-object's own "Name" property is still written.
    if (LComponent && APrefix.empty() && LInfo->Name() == "Name") continue;
    if (!LInfo->IsStored(*AInstance)) continue;
    const TTypeInfo* LType = LInfo->PropType();
    if (LType->Kind() == TTypeKind::tkMethod) {
      if (!LComponent) continue;
      for (const auto& [LEvent, LMethod] : LComponent->EventBindings())
        if (SameText(LEvent, LInfo->Name())) AOut.push_back({LName, TFormValue::MakeIdent(LMethod), 0});
      continue;
    }
    if (!LInfo->IsReadable()) continue;
    if (LType->Kind() == TTypeKind::tkClass) {
      TObject* LObject = LInfo->GetValue(*AInstance).AsObject();
      if (!LObject) continue;
      const auto* LClass = static_cast<TClass>(LType);
      if (LClass->InheritsFrom(TComponent::ClassInfo())) {
        if (!LInfo->IsWritable()) continue;
        auto* LTarget = static_cast<TComponent*>(LObject);
        std::string LReference = LTarget->Name();
        // The root, and components owned by the root, are written by bare name. Others are
        // qualified by their owner, as in "Form2.Button1", matching the reader's fixup lookup. A
        // target with no name is skipped because it could not be found again.
        if (LTarget != FRoot && LTarget->Owner() != FRoot && LTarget->Owner())
          LReference = LTarget->Owner()->Name() + "." + LReference;
        if (!LTarget->Name().empty()) AOut.push_back({LName, TFormValue::MakeIdent(LReference), 0});
      } else if (auto* LCollection = dynamic_cast<TCollection*>(LObject)) {
        if (LCollection->Count() == 0) continue;
        TFormValue LValue;
        LValue.Kind = TFormValue::TKind::Collection;
        for (int I = 0; I < LCollection->Count(); ++I) {
          TFormValue::TItem LItem;
          WriteProperties(LCollection->Items(I), "", LItem.Properties);
          LValue.Items.push_back(std::move(LItem));
        }
        AOut.push_back({LName, std::move(LValue), 0});
      } else if (auto* LPersistent = dynamic_cast<TPersistent*>(LObject)) {
        WriteProperties(LPersistent, LName + ".", AOut);
      }
      continue;
    }
    // A read-only value could not be set back on reading, so it is not written.
    if (!LInfo->IsWritable() || LInfo->IsDefaultValue(*AInstance)) continue;
    const TValue LValue = LInfo->GetValue(*AInstance);
    switch (LType->Kind()) {
      case TTypeKind::tkInteger:
      case TTypeKind::tkInt64: {
        const auto* LIntType = static_cast<const TIntegerTypeInfo*>(LType);
        std::string LIdent;
        // The type's IntToIdent may give a name for the value; otherwise the number is written.
        if (LIntType->IntToIdent && LIntType->IntToIdent(LValue.AsInt64(), LIdent))
          AOut.push_back({LName, TFormValue::MakeIdent(LIdent), 0});
        else
          AOut.push_back({LName, TFormValue::MakeInteger(LValue.AsInt64()), 0});
        break;
      }
      case TTypeKind::tkFloat: {
        TFormValue LFloat = TFormValue::MakeFloat(LValue.AsDouble());
        // Single-precision values are formatted from the float itself, so 0.1f prints "0.1" rather
        // than the double's "0.10000000149011612". PrintValue then uses this Text.
        if (static_cast<const TFloatTypeInfo*>(LType)->FloatType == TFloatType::ftSingle) {
          char LBuffer[32];
          auto [LEnd, LError] = std::to_chars(LBuffer, LBuffer + sizeof(LBuffer), LValue.AsSingle());
          (void)LError;
          LFloat.Text.assign(LBuffer, LEnd);
          if (LFloat.Text.find_first_of(".eEn") == std::string::npos) LFloat.Text += ".0";
        }
        AOut.push_back({LName, std::move(LFloat), 0});
        break;
      }
      case TTypeKind::tkChar:
      case TTypeKind::tkString:
        AOut.push_back({LName, TFormValue::MakeString(LValue.AsString()), 0});
        break;
      case TTypeKind::tkEnumeration:
        AOut.push_back({LName, TFormValue::MakeIdent(LValue.ToString()), 0});
        break;
      case TTypeKind::tkSet: {
        TFormValue LSet;
        LSet.Kind = TFormValue::TKind::Set;
        const auto* LSetType = static_cast<const TSetTypeInfo*>(LType);
        // Each set bit from 0 to 63 is written as its element's name, in ordinal order.
        const uint64_t LBits = LValue.AsSetBits();
        for (int I = 0; I < 64; ++I)
          if (LBits & (uint64_t(1) << I)) LSet.Names.push_back(LSetType->ElementType()->ValueName(I));
        AOut.push_back({LName, std::move(LSet), 0});
        break;
      }
      default:
        break;  // records and the like stream through DefineProperties
    }
  }
  // FOut and FPrefix are saved because nested calls for sub-objects and collection items run
  // DefineProperties with their own list and prefix.
  std::vector<TFormProperty>* LSavedOut = FOut;
  const std::string LSavedPrefix = FPrefix;
  FOut = &AOut;
  FPrefix = APrefix;
  AInstance->DefineProperties(*this);
  FOut = LSavedOut;
  FPrefix = LSavedPrefix;
}

// The value goes into the innermost open list, or otherwise becomes the value of the defined
// property being written. Outside DefineProperty there is no target, and the call throws.
void TWriter::Emit(TFormValue AValue) {
  if (!FCurrent) throw EInvalidOperation("No defined property is being written");
  if (!FTargets.empty())
    FTargets.back()->List.push_back(std::move(AValue));
  else
    *FCurrent = std::move(AValue);
}

void TWriter::WriteString(const std::string& AValue) { Emit(TFormValue::MakeString(AValue)); }
void TWriter::WriteInteger(int64_t AValue) { Emit(TFormValue::MakeInteger(AValue)); }
void TWriter::WriteFloat(double AValue) { Emit(TFormValue::MakeFloat(AValue)); }
void TWriter::WriteBoolean(bool AValue) { Emit(TFormValue::MakeIdent(AValue ? "True" : "False")); }
void TWriter::WriteIdent(const std::string& AValue) { Emit(TFormValue::MakeIdent(AValue)); }

void TWriter::WriteListBegin() {
  TFormValue LList;
  LList.Kind = TFormValue::TKind::List;
  Emit(std::move(LList));
  // The new list is now either *FCurrent or the last element of the enclosing list; pushing it
  // sends later writes into it.
  FTargets.push_back(FTargets.empty() ? FCurrent : &FTargets.back()->List.back());
}

void TWriter::WriteListEnd() {
  if (FTargets.empty()) throw EInvalidOperation("No list is open");
  FTargets.pop_back();
}

// The items' DefineProperty calls reset FCurrent and clear FTargets. Both are restored before
// Emit, so the collection lands where the caller was writing.
void TWriter::WriteCollection(TCollection* ACollection) {
  TFormValue LValue;
  LValue.Kind = TFormValue::TKind::Collection;
  // The items' own defined properties reuse the writer's target state.
  TFormValue* LCurrent = FCurrent;
  const std::vector<TFormValue*> LTargets = FTargets;
  for (int I = 0; ACollection && I < ACollection->Count(); ++I) {
    TFormValue::TItem LItem;
    WriteProperties(ACollection->Items(I), "", LItem.Properties);
    LValue.Items.push_back(std::move(LItem));
  }
  FCurrent = LCurrent;
  FTargets = LTargets;
  Emit(std::move(LValue));
}

void TWriter::DefineProperty(const std::string& AName, TReaderProc, TWriterProc AWriteData, bool AHasData) {
  // Nothing is written unless AHasData is set and there is a write procedure and a list to write
  // into.
  if (!AHasData || !AWriteData || !FOut) return;
  TFormProperty LProperty;
  LProperty.Name = FPrefix + AName;
  // A published property of that name wrote the value already (a zero coordinate of a
  // point whose default is not zero): once is enough.
  for (const TFormProperty& LWritten : *FOut)
    if (SameText(LWritten.Name, LProperty.Name)) return;
  // A defined property always starts from an empty list stack. FCurrent is reset to null
  // afterwards, so a stray write outside it throws.
  FCurrent = &LProperty.Value;
  FTargets.clear();
  AWriteData(*this);
  FCurrent = nullptr;
  FOut->push_back(std::move(LProperty));
}

void TWriter::DefineBinaryProperty(const std::string& AName, TBinaryReadProc, TBinaryWriteProc AWriteData,
                                   bool AHasData) {
  // The bytes are written directly into the property's value. Unlike DefineProperty, there is no
  // duplicate-name check.
  if (!AHasData || !AWriteData || !FOut) return;
  TFormProperty LProperty;
  LProperty.Name = FPrefix + AName;
  LProperty.Value.Kind = TFormValue::TKind::Binary;
  AWriteData(LProperty.Value.Binary);
  FOut->push_back(std::move(LProperty));
}

}  // namespace vantrel
