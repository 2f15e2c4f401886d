// The XML library's document: a hand-written recursive scanner over the positional
// reader, and saving through the node tree's writer.
#include "lib/xml/document.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "lib/xml/parser.h"
#include "lib/xml/writer.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

constexpr char16_t KEnd = 0xFFFF;  // the reader's end of data
// Elements nest at most this deep: a hostile document cannot exhaust the stack.
constexpr int KMaxDepth = 512;

// A set of bytes, given as the list both the byte table and the block searches read.
template <unsigned char... ABytes>
struct TByteSet {
  static constexpr unsigned char Bytes[] = {ABytes...};
};
using TBlanks = TByteSet<8, 9, 10, 13, 32>;

// Whether a byte is a name character, for one byte or for every byte of a block at once
// (all bits set where it is): ASCII letters, digits, "_", "-" and ".". Every step wraps at
// a byte, so that a UTF-8 sequence's bytes are no name characters.
template <class T>
constexpr auto NameBytes(T AByte) {
  const T LLetter = T(T(AByte | 0x20) - 'a'), LDigit = T(AByte - '0');
  return (LLetter <= 25) | (LDigit <= 9) | (AByte == '_') | (AByte == '-') | (AByte == '.');
}

// What a byte is to the scanner, as bits of one table: blanks between tokens and the
// characters of names (all ASCII; a byte of a longer UTF-8 sequence is neither).
constexpr uint8_t KBlank = 1, KNamePart = 2;
constexpr auto KByteClass = [] {
  std::array<uint8_t, 256> LTable{};
  for (const unsigned char C : TBlanks::Bytes) LTable[C] = KBlank;
  for (int C = 0; C < 256; ++C)
    if (NameBytes<unsigned char>(static_cast<unsigned char>(C))) LTable[size_t(C)] = KNamePart;
  return LTable;
}();
static_assert(std::none_of(KByteClass.begin() + 128, KByteClass.end(), [](uint8_t C) { return C != 0; }),
              "a byte of a UTF-8 sequence is neither a blank nor a name character");

bool IsWhite(char16_t C) { return C < 256 && (KByteClass[C] & KBlank); }
bool IsNameChar(char16_t C) { return C < 128 && (KByteClass[C] & KNamePart); }

// Searching UTF-8 text sixteen bytes a step (one vector register where there is one).
using TBlock = unsigned char __attribute__((vector_size(16)));

// The index of the first byte of a block's comparison that holds (all bits set), or 16.
template <class TMask>
int FirstHit(const TMask& AHits) {
  uint64_t LHalves[2];
  std::memcpy(LHalves, &AHits, 16);
  for (int I = 0; I < 2; ++I)
    if (LHalves[I])
      return 8 * I +
             (std::endian::native == std::endian::little ? std::countr_zero(LHalves[I]) : std::countl_zero(LHalves[I])) /
                 8;
  return 16;
}

// The first byte in [ABegin, AEnd) that is (AIn) or is not (!AIn) one of ABytes, or AEnd.
template <bool AIn, unsigned char... ABytes>
const char* FindByte(const char* ABegin, const char* AEnd) {
  const char* P = ABegin;
  for (; AEnd - P >= 16; P += 16) {
    TBlock LBlock;
    std::memcpy(&LBlock, P, 16);
    // All bits of a byte set where it is one of ABytes (for !AIn: where it is none).
    auto LHits = ((LBlock == ABytes) | ...);
    if constexpr (!AIn) LHits = ~LHits;
    if (const int LAt = FirstHit(LHits); LAt < 16) return P + LAt;
  }
  for (; P != AEnd; ++P)
    if (((static_cast<unsigned char>(*P) == ABytes) || ...) == AIn) return P;
  return AEnd;
}

// The end of a run of blanks in [ABegin, AEnd).
template <unsigned char... ABlanks>
const char* BlanksEnd(TByteSet<ABlanks...>, const char* ABegin, const char* AEnd) {
  return FindByte<false, ABlanks...>(ABegin, AEnd);
}

// The end of a run of name characters in [ABegin, AEnd).
inline const char* NameEnd(const char* ABegin, const char* AEnd) {
  const char* P = ABegin;
  for (; AEnd - P >= 16; P += 16) {
    TBlock LBlock;
    std::memcpy(&LBlock, P, 16);
    if (const int LAt = FirstHit(~NameBytes(LBlock)); LAt < 16) return P + LAt;
  }
  while (P != AEnd && (KByteClass[static_cast<unsigned char>(*P)] & KNamePart)) ++P;
  return P;
}

std::string Suffix(const TVx_XmlDocument* ADocument, int64_t APosition) {
  return Format(" [\"%s\" at %d", ADocument ? ADocument->filename() : std::string(), APosition);
}

// A code unit of either text as a number (UTF-8 bytes are unsigned).
inline char16_t Unit(char16_t C) { return C; }
inline char16_t Unit(char C) { return static_cast<unsigned char>(C); }

template <class TChar>
bool IsAsciiText(std::basic_string_view<TChar> AText, std::string_view AAscii) {
  if (AText.size() != AAscii.size()) return false;
  for (size_t I = 0; I < AText.size(); ++I)
    if (Unit(AText[I]) != static_cast<unsigned char>(AAscii[I])) return false;
  return true;
}

// The predefined entity or character reference starting at AText[AAt] ("&"): its
// length and code point, or 0 when it is none (the "&" is then plain text).
template <class TChar>
size_t DecodeReference(std::basic_string_view<TChar> AText, size_t AAt, char32_t& ACode) {
  const size_t LSemicolon = AText.find(TChar(';'), AAt + 1);
  if (LSemicolon == std::basic_string_view<TChar>::npos || LSemicolon - AAt > 12) return 0;
  const std::basic_string_view<TChar> LName = AText.substr(AAt + 1, LSemicolon - AAt - 1);
  char32_t LCode = 0;
  if (IsAsciiText(LName, "lt")) {
    LCode = '<';
  } else if (IsAsciiText(LName, "gt")) {
    LCode = '>';
  } else if (IsAsciiText(LName, "amp")) {
    LCode = '&';
  } else if (IsAsciiText(LName, "quot")) {
    LCode = '"';
  } else if (IsAsciiText(LName, "apos")) {
    LCode = '\'';
  } else if (LName.size() >= 2 && LName[0] == TChar('#')) {
    const bool LHex = LName[1] == TChar('x') || LName[1] == TChar('X');
    const std::basic_string_view<TChar> LDigits = LName.substr(LHex ? 2 : 1);
    if (LDigits.empty()) return 0;
    for (const TChar LChar : LDigits) {
      const char16_t C = Unit(LChar);
      uint32_t LDigit;
      if (C >= u'0' && C <= u'9')
        LDigit = C - u'0';
      else if (LHex && C >= u'a' && C <= u'f')
        LDigit = C - u'a' + 10;
      else if (LHex && C >= u'A' && C <= u'F')
        LDigit = C - u'A' + 10;
      else
        return 0;
      LCode = LCode * (LHex ? 16 : 10) + LDigit;
      if (LCode > 0x10FFFF) return 0;
    }
    // NUL is no character of XML, but the writer stores one of a text this way: the
    // scanner reads it as the end of the data where it stands as it is.
    if (LCode >= 0xD800 && LCode <= 0xDFFF) return 0;
  } else {
    return 0;
  }
  ACode = LCode;
  return LSemicolon - AAt + 1;
}

// What the scanner reads. Both give the text as code units at indexes, keep the one
// position there is and raise errors that say where it stands in UTF-16 units.
//
// The positional reader's UTF-16 text, decoded block by block: for a node-creation
// handler (which reads from the reader itself) and for text that is not plain UTF-8.
class TUtf16Source {
 public:
  using TChar = char16_t;
  explicit TUtf16Source(TVx_StreamReader& AReader) : R(AReader), B(AReader.buffered()) {}

  bool has(size_t AIndex) { return AIndex < B.size() || R.ensure(AIndex); }
  // The unit at an index that has() confirmed.
  char16_t unit(size_t AIndex) const { return B[AIndex]; }
  size_t pos() const { return size_t(std::max<int64_t>(R.position(), 0)); }
  void setPos(size_t AIndex) { R.setPosition(int64_t(AIndex)); }
  void back() { R.revert(1); }
  // The text decoded so far, and decoding one more block (false at the end).
  std::u16string_view text() const { return B; }
  bool more() { return R.ensure(B.size()); }
  TVx_StreamReader* reader() { return &R; }
  static void append(std::string& AOut, std::u16string_view AText) { AppendUtf16ToUtf8(AOut, AText); }
  [[noreturn]] void fail(const TVx_XmlDocument& ADocument, std::string_view AMessage) {
    throw EVx_XmlParseError(&ADocument, &R, AMessage);
  }

 private:
  TVx_StreamReader& R;
  const std::u16string& B;
};

// Valid UTF-8 in memory, read where it lies: texts are copied into the nodes as they
// are, with no detour through UTF-16.
class TUtf8Source {
 public:
  using TChar = char;
  explicit TUtf8Source(std::string_view AText) : T(AText) {}

  bool has(size_t AIndex) const { return AIndex < T.size(); }
  char16_t unit(size_t AIndex) const { return static_cast<unsigned char>(T[AIndex]); }
  size_t pos() const { return P; }
  void setPos(size_t AIndex) { P = AIndex; }
  void back() { --P; }
  std::string_view text() const { return T; }
  static bool more() { return false; }
  static TVx_StreamReader* reader() { return nullptr; }
  static void append(std::string& AOut, std::string_view AText) { AOut.append(AText); }
  [[noreturn]] void fail(const TVx_XmlDocument& ADocument, std::string_view AMessage) {
    throw EVx_XmlParseError(&ADocument, T, P, AMessage);
  }

 private:
  std::string_view T;
  size_t P = 0;
};

// The UTF-8 text behind a byte-order mark when the scanner may read it where it lies:
// valid UTF-8 that reads exactly as its UTF-16 decoding does. Not so (the reader's
// road is taken): another encoding's mark, invalid sequences (which decode to
// replacement characters), U+FFFF (the reader's end of data), and a non-ASCII
// character straight behind "<!" (where the scanner steps over one unit and goes on).
bool PlainUtf8(std::string_view AText, std::string_view& ABody) {
  const auto LStarts = [&](std::string_view AMark) { return AText.substr(0, AMark.size()) == AMark; };
  if (LStarts("\xFF\xFE") || LStarts("\xFE\xFF")) return false;
  const size_t LSkip = LStarts("\xEF\xBB\xBF") ? 3 : 0;
  const std::string_view LText = AText.substr(LSkip);
  const char* LData = LText.data();
  const size_t LCount = LText.size();
  for (size_t I = 0; I < LCount;) {
    // ASCII runs 32 bytes at a time, then 8.
    while (I + 32 <= LCount) {
      uint64_t LWords[4];
      std::memcpy(LWords, LData + I, 32);
      if ((LWords[0] | LWords[1] | LWords[2] | LWords[3]) & 0x8080808080808080ull) break;
      I += 32;
    }
    while (I + 8 <= LCount) {
      uint64_t LEight;
      std::memcpy(&LEight, LData + I, 8);
      if (LEight & 0x8080808080808080ull) break;
      I += 8;
    }
    if (I == LCount) break;
    if (static_cast<unsigned char>(LData[I]) < 0x80) {
      ++I;
      continue;
    }
    if (I >= 2 && LData[I - 2] == '<' && LData[I - 1] == '!') return false;
    char32_t LCode;
    if (!DecodeCodePoint(LText, I, LCode) || LCode == 0xFFFF) return false;
  }
  ABody = LText;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors

namespace {

// Line and column (1-based) of a position given in UTF-16 units, found by walking the
// text's characters: lines end at LF, CR or CR LF; columns count UTF-16 units.
// AUnits(I, AEnd) gives the units of the character at I (1 for one cut by AEnd) and
// its length in code units.
template <class TChar, class TStep>
void Locate(std::basic_string_view<TChar> AText, size_t AEnd, TStep&& AStep, int64_t& AUnitsBefore, int32_t& ALine,
            int64_t& ALineStart) {
  AUnitsBefore = 0;
  ALineStart = 0;
  ALine = 1;
  for (size_t I = 0; I < AEnd;) {
    const char16_t C = Unit(AText[I]);
    size_t LLength = 1, LUnits = 1;
    AStep(I, LLength, LUnits);
    if (I + LLength > AEnd) {
      // The position stands inside this character: one unit into it.
      ++AUnitsBefore;
      break;
    }
    AUnitsBefore += int64_t(LUnits);
    if (C == u'\n' || (C == u'\r' && (I + 1 >= AText.size() || Unit(AText[I + 1]) != u'\n'))) {
      ++ALine;
      ALineStart = AUnitsBefore;
    }
    I += LLength;
  }
}

}  // namespace

EVx_XmlParseError::EVx_XmlParseError(const TVx_XmlDocument* pDocument, const TVx_StreamReader* pStream,
                                     std::string_view pMessage) {
  FPosition = pStream ? pStream->position() : 0;
  std::string LText(pMessage);
  LText += Suffix(pDocument, FPosition);
  if (pStream) {
    const std::u16string_view LBuffer = pStream->buffered();
    int64_t LUnits, LLineStart;
    Locate(LBuffer, std::min<size_t>(LBuffer.size(), size_t(std::max<int64_t>(FPosition, 0))),
           [](size_t, size_t&, size_t&) {}, LUnits, FLine, LLineStart);
    FColumn = int32_t(std::max<int64_t>(FPosition, 0) - LLineStart) + 1;
    LText += Format(", line %d, column %d", FLine, FColumn);
  }
  LText += "]";
  SetMessage(std::move(LText));
}

EVx_XmlParseError::EVx_XmlParseError(const TVx_XmlDocument* pDocument, std::string_view pText, size_t pIndex,
                                     std::string_view pMessage) {
  // The position in UTF-16 units, as the reader would give it: characters before the
  // byte index, one unit into a character it cuts, and the steps taken past the end.
  int64_t LUnits, LLineStart;
  const size_t LEnd = std::min(pText.size(), pIndex);
  Locate(
      pText, LEnd,
      [pText](size_t I, size_t& ALength, size_t& AUnits) {
        const auto B0 = static_cast<unsigned char>(pText[I]);
        ALength = B0 < 0x80 ? 1 : B0 < 0xE0 ? 2 : B0 < 0xF0 ? 3 : 4;
        AUnits = ALength == 4 ? 2 : 1;
      },
      LUnits, FLine, LLineStart);
  FPosition = LUnits + int64_t(pIndex - LEnd);
  FColumn = int32_t(FPosition - LLineStart) + 1;
  SetMessage(std::string(pMessage) + Suffix(pDocument, FPosition) + Format(", line %d, column %d", FLine, FColumn) +
             "]");
}

EVx_XmlStoringError::EVx_XmlStoringError(const TVx_XmlDocument* pDocument, const TVx_StreamWriter*,
                                         std::string_view pMessage)
    : Exception(std::string(pMessage) + Suffix(pDocument, 0) + "]") {}

// ---------------------------------------------------------------------------
// The scanner. It works on the source's text and keeps the source's position as the
// one position there is, so that a node-creation handler that reads from the reader
// leaves the scanner where it stopped.

template <class TSource>
class TVx_XmlScanner {
 public:
  using TChar = typename TSource::TChar;
  using TView = std::basic_string_view<TChar>;

  TVx_XmlScanner(TVx_XmlDocument& ADocument, TSource& ASource) : D(ADocument), S(ASource) {}

  void parseContent(TVx_XmlNode* ACurrent, int ADepth);

 private:
  bool has(size_t AIndex) { return S.has(AIndex); }
  char16_t at(size_t AIndex) { return has(AIndex) ? S.unit(AIndex) : KEnd; }
  size_t pos() const { return S.pos(); }
  void setPos(size_t AIndex) { S.setPos(AIndex); }
  // The character at the position; the position moves on by one, also at the end.
  char16_t next() {
    const size_t P = pos();
    setPos(P + 1);
    return at(P);
  }
  char16_t look() { return at(pos()); }
  void back() { S.back(); }
  bool usedUp() { return !has(pos()); }
  void skipWhite() {
    size_t P = pos();
    if constexpr (std::is_same_v<TChar, char>) {
      // Mostly there is no blank at all; a run is searched a block at a time.
      const std::string_view LText = S.text();
      if (P < LText.size() && (KByteClass[static_cast<unsigned char>(LText[P])] & KBlank))
        P = size_t(BlanksEnd(TBlanks(), LText.data() + P + 1, LText.data() + LText.size()) - LText.data());
    } else {
      while (has(P) && IsWhite(S.unit(P))) ++P;
    }
    setPos(P);
  }

  [[noreturn]] void error(std::string_view AMessage) { S.fail(D, AMessage); }
  template <class... TArgs>
  [[noreturn]] void errorFmt(std::string_view AMessage, const TArgs&... AArgs) {
    S.fail(D, Format(AMessage, AArgs...));
  }

  // The text with entity and character references decoded, as UTF-8.
  void appendDecoded(std::string& AOut, TView AText);
  // The same as a view: of the text itself where it is UTF-8 without references,
  // else of FText holding the decoding.
  std::string_view decoded(TView AText);
  // A name token: a view of the text itself, or (UTF-16 text) of AScratch holding it.
  struct TNoScratch {};
  std::string_view readToken(std::string& AScratch);
  std::string_view readToken(TNoScratch&) { return tokenInText(); }
  // A name token of UTF-8 text, where it lies.
  std::string_view tokenInText();
  // Prefix and local name of a tag or attribute name, as readToken gives them.
  struct TName {
    std::string_view Prefix, Name;
    // Room for names decoded from UTF-16; names in UTF-8 text are views of it.
    std::conditional_t<std::is_same_v<TChar, char>, TNoScratch, std::string> PrefixScratch, NameScratch;
    std::string qualified() const { return Prefix.empty() ? std::string(Name) : Format("%s:%s", Prefix, Name); }
  };
  // In line: the name's views go on in registers rather than through memory.
  [[gnu::always_inline]] void readName(TName& AName) {
    // The first token is the prefix when a ":" follows: each scratch is written once.
    AName.Prefix = {};
    AName.Name = readToken(AName.PrefixScratch);
    if (look() == u':') {
      AName.Prefix = AName.Name;
      next();
      AName.Name = readToken(AName.NameScratch);
    }
  }
  // The text up to the (ASCII) terminator, on whose first character the reader stops;
  // empty with the reader at the end when it never comes.
  TView readUntil(std::string_view ATerminator);
  // The text up to ">" (AGreaterOnly) or up to NUL, "<", ">" or U+FFFF.
  TView readUntilChars(bool AGreaterOnly);
  // The value, decoded (see decoded()).
  std::string_view readQuotedValue();
  // The value behind "=" (empty without one) of the attribute or declaration AName.
  std::string_view readAttributeValue(const TName& AName, bool ANamespace);
  bool parseAttributes(TVx_XmlNode* ANode);
  bool parseNode(TVx_XmlNode* ACurrent, int ADepth);
  // A new element of the parser's own, appended to ACurrent's children when that is an element.
  TVx_XmlElement* makeElement(TVx_XmlNode* ACurrent, std::string_view APrefix, std::string_view AName);
  // A comment, data section or document type: from the handler or a new element.
  TVx_XmlNode* makeSpecial(TVx_XmlNode* ACurrent, const char* AName, TVx_XmlNodeKind AKind, bool& AOwned);
  TVx_XmlNode* askHandler(TVx_XmlNode* ACurrent, std::string_view APrefix, std::string_view AName,
                          TVx_XmlNodeKind AKind) {
    return D.onCreateNode ? callHandler(ACurrent, APrefix, AName, AKind) : nullptr;
  }
  TVx_XmlNode* callHandler(TVx_XmlNode* ACurrent, std::string_view APrefix, std::string_view AName,
                           TVx_XmlNodeKind AKind);
  // The usual closing tag, the element's own name and ">" straight behind "</": read
  // (and the element closed) in one step, as the steps of parseNode would. Only without
  // a handler, whose nodes may bear any name: the parser's own are names read here.
  bool closesItself(TVx_XmlNode& AElement) {
    const std::string& LName = AElement.name();
    const size_t P = pos(), LEnd = P + LName.size();
    if (D.onCreateNode || !AElement.namespace_().empty() || !has(LEnd) || S.unit(LEnd) != u'>') return false;
    for (size_t I = 0; I < LName.size(); ++I)
      if (S.unit(P + I) != static_cast<unsigned char>(LName[I])) return false;
    setPos(LEnd + 1);
    AElement.setClosed(true);
    return true;
  }
  // The element a node is, or null. Without a handler every node the scanner works in
  // is an element of its own making, and no call is needed to ask.
  TVx_XmlElement* elementOf(TVx_XmlNode* ANode) const {
    if (!ANode) return nullptr;
    return D.onCreateNode ? ANode->asElement() : static_cast<TVx_XmlElement*>(ANode);
  }
  void expect(char16_t AChar, std::string_view AMessage) {
    if (next() != AChar) error(AMessage);
  }

  TVx_XmlDocument& D;
  // Text in memory is the scanner's own to walk (its position in a register's reach);
  // the reader is shared with the handler, which may read on from where the scanner stands.
  std::conditional_t<std::is_same_v<TChar, char>, TSource, TSource&> S;
  // Room for the text of a value or a run of content on its way into a node, kept from
  // one to the next.
  std::string FText;
};

template <class TSource>
void TVx_XmlScanner<TSource>::appendDecoded(std::string& AOut, TView AText) {
  size_t LRun = 0;
  for (size_t LAt = AText.find(TChar('&')); LAt != TView::npos; LAt = AText.find(TChar('&'), LAt + 1)) {
    char32_t LCode;
    const size_t LLength = DecodeReference(AText, LAt, LCode);
    if (!LLength) continue;
    S.append(AOut, AText.substr(LRun, LAt - LRun));
    AppendCodePoint(AOut, LCode);
    LRun = LAt + LLength;
    LAt = LRun - 1;
  }
  S.append(AOut, AText.substr(LRun));
}

template <class TSource>
std::string_view TVx_XmlScanner<TSource>::decoded(TView AText) {
  if constexpr (std::is_same_v<TChar, char>) {
    // Most texts are short: looked through in line, a word at a time.
    if (FindByte<true, '&'>(AText.data(), AText.data() + AText.size()) == AText.data() + AText.size()) return AText;
  }
  FText.clear();
  appendDecoded(FText, AText);
  return FText;
}

template <class TSource>
std::string_view TVx_XmlScanner<TSource>::tokenInText() {
  // Text in memory: the same steps as below over its bytes.
  const std::string_view LText = S.text();
  const auto* const LBytes = reinterpret_cast<const unsigned char*>(LText.data());
  const size_t LSize = LText.size();
  skipWhite();
  size_t P = pos();
  if (P >= LSize || LBytes[P] == 0) return {};
  if (!(KByteClass[LBytes[P]] & KNamePart)) {
    setPos(P + 1);
    error("invalid character for token");
  }
  const size_t LStart = P;
  P = size_t(NameEnd(LText.data() + P + 1, LText.data() + LSize) - LText.data());
  setPos(P);
  return std::string_view(LText.data() + LStart, P - LStart);
}

template <class TSource>
std::string_view TVx_XmlScanner<TSource>::readToken(std::string& AScratch) {
  if constexpr (std::is_same_v<TChar, char>) {
    return tokenInText();
  } else {
    // UTF-16 text: the same steps, the name (ASCII) narrowed into AScratch.
    skipWhite();
    size_t P = pos();
    const char16_t C = at(P);
    if (C == 0 || C == KEnd) return {};
    if (!IsNameChar(C)) {
      setPos(P + 1);
      error("invalid character for token");
    }
    const size_t LStart = P;
    while (has(P) && IsNameChar(S.unit(P))) ++P;
    setPos(P);
    const TView LText = S.text();
    AScratch.resize(P - LStart);
    for (size_t I = LStart; I < P; ++I) AScratch[I - LStart] = char(LText[I]);
    return AScratch;
  }
}

template <class TSource>
auto TVx_XmlScanner<TSource>::readUntil(std::string_view ATerminator) -> TView {
  TChar LUnits[4];
  for (size_t I = 0; I < ATerminator.size(); ++I) LUnits[I] = TChar(ATerminator[I]);
  const TView LTerminator(LUnits, ATerminator.size());
  const size_t LStart = pos();
  size_t LFrom = LStart;
  while (true) {
    const TView LText = S.text();
    const size_t LFound =
        LTerminator.size() == 1 ? LText.find(LTerminator[0], LFrom) : LText.find(LTerminator, LFrom);
    if (LFound != TView::npos) {
      setPos(LFound);
      return LText.substr(LStart, LFound - LStart);
    }
    const size_t LSearched = LText.size() >= LTerminator.size() ? LText.size() - LTerminator.size() + 1 : 0;
    if (!S.more()) {
      setPos(LText.size());
      return {};
    }
    LFrom = std::max(LFrom, LSearched);
  }
}

template <class TSource>
auto TVx_XmlScanner<TSource>::readUntilChars(bool AGreaterOnly) -> TView {
  const size_t LStart = pos();
  size_t P = LStart;
  if constexpr (std::is_same_v<TChar, char>) {
    const std::string_view LText = S.text();
    if (P < LText.size()) {
      const char* const LBegin = LText.data() + P;
      const char* const LEnd = LText.data() + LText.size();
      P += size_t((AGreaterOnly ? FindByte<true, '>'>(LBegin, LEnd) : FindByte<true, '>', 0, '<'>(LBegin, LEnd)) -
                  LBegin);
    }
    setPos(P);
    return LText.substr(LStart, P - LStart);
  }
  while (has(P)) {
    const char16_t C = S.unit(P);
    if (C == u'>' || (!AGreaterOnly && (C == 0 || C == u'<' || C == KEnd))) break;
    ++P;
  }
  setPos(P);
  return S.text().substr(LStart, P - LStart);
}

template <class TSource>
std::string_view TVx_XmlScanner<TSource>::readQuotedValue() {
  skipWhite();
  const char16_t C = look();
  if (C == 0) return {};
  next();
  if (C != u'"' && C != u'\'') error("invalid character");
  if constexpr (std::is_same_v<TChar, char>) {
    // Values are short: one pass finds the closing quote and any reference.
    const std::string_view LAll = S.text();
    const char* const LStart = LAll.data() + pos();
    const char* const LEnd = LAll.data() + LAll.size();
    const char LQuote = char(C);
    // The first quote or "&", then (rarely) the quote behind a reference.
    const char* P =
        LQuote == '"' ? FindByte<true, '"', '&'>(LStart, LEnd) : FindByte<true, '\'', '&'>(LStart, LEnd);
    const bool LReferences = P != LEnd && *P == '&';
    if (LReferences) P = LQuote == '"' ? FindByte<true, '"'>(P, LEnd) : FindByte<true, '\''>(P, LEnd);
    if (P == LEnd) {
      // No closing quote: the value is empty and the reader stands past the end.
      setPos(LAll.size() + 1);
      return {};
    }
    setPos(size_t(P - LAll.data()) + 1);
    const std::string_view LValue(LStart, size_t(P - LStart));
    return LReferences ? decoded(LValue) : LValue;
  }
  const char LQuote[1] = {char(C)};
  const TView LText = readUntil(std::string_view(LQuote, 1));
  if (usedUp()) {
    // No closing quote: the value is empty and the reader stands past the end.
    setPos(S.text().size() + 1);
    return {};
  }
  next();
  return decoded(LText);
}

template <class TSource>
std::string_view TVx_XmlScanner<TSource>::readAttributeValue(const TName& AName, bool ANamespace) {
  while (skipWhite(), !usedUp()) {
    const char16_t C = next();
    if (C == 0) error("unexpected end of data (#0)");
    if (C == u'/' || C == u'>') {
      back();
      return {};
    }
    if (C == u'=') return readQuotedValue();
    if (C == KEnd) error("unexpected end of data (#$FFFF)");
    // A declaration is named by the prefix it declares.
    errorFmt(ANamespace ? "invalid character while parsing namespace \"%s\""
                        : "invalid character while parsing attribute \"%s\"",
             ANamespace ? std::string(AName.Name) : AName.qualified());
  }
  return {};
}

template <class TSource>
TVx_XmlNode* TVx_XmlScanner<TSource>::callHandler(TVx_XmlNode* ACurrent, std::string_view APrefix,
                                                  std::string_view AName, TVx_XmlNodeKind AKind) {
  TVx_XmlNode* LNode = nullptr;
  D.onCreateNode(&D, S.reader(), ACurrent, std::string(APrefix), std::string(AName), AKind, LNode);
  return LNode;
}

template <class TSource>
bool TVx_XmlScanner<TSource>::parseAttributes(TVx_XmlNode* ANode) {
  TName LName;
  TVx_XmlElement* const LElement = elementOf(ANode);
  while (skipWhite(), !usedUp()) {
    const char16_t C = next();
    if (C == 0) error("unexpected end of data (#0)");
    if (C == KEnd) error("unexpected end of data (#$FFFF)");
    if (C == u'/') {
      ANode->setClosed(true);
      expect(u'>', "\">\" expected behind \"/\"");
      return false;
    }
    if (C == u'>') return true;
    if (C == u'?') {
      if (ANode->kind() != vxDocument && ANode->kind() != vxStylesheet)
        error("invalid charater \"?\" - only allowed for xml header tag");
      expect(u'>', "invalid charater - \">\" expected behind \"?\"");
      return true;
    }
    back();
    readName(LName);
    const std::string_view LPrefix = LName.Prefix;
    if (LName.Name.empty()) {
      if (LPrefix.empty()) error("missing attribute name - invalid character found");
      errorFmt("incomplete namespace declaration \"%s\" for attribute name", LPrefix);
    }
    if (LPrefix == "xmlns") {
      // The xml header is written with its three settings only: a namespace declared there
      // would not come back.
      if (!LElement || ANode->kind() == vxDocument)
        errorFmt("namespace declaration not allowed for node \"%s\"", ANode->getQualifiedName());
      auto* LNamespace = new TVx_XmlNamespace(&D, ANode, "", LName.Name);
      try {
        LNamespace->appendRawValue(readAttributeValue(LName, true));
      } catch (...) {
        LElement->removeNamespace(LNamespace);
        delete LNamespace;
        throw;
      }
      continue;
    }
    if (!D.onCreateNode) {
      // Every node is the parser's own: the attribute is made with its value and
      // appended to the element's map straight away. From there it goes with the tree
      // whatever happens next.
      // The name is held apart: it goes on to the node in registers, not back through memory.
      const std::string_view LLocalName = LName.Name;
      const std::string_view LValue = readAttributeValue(LName, false);
      auto* LAttr = new TVx_XmlAttribute(TVx_XmlNode::TUnplaced(), &D, LElement, LPrefix, LLocalName, LValue);
      LElement->appendAttribute(LAttr);
      if (!LPrefix.empty() && !LElement->defined(LPrefix))
        errorFmt("namespace \"%s\" not defined for attribute \"%s\"", LPrefix, LName.Name);
      continue;
    }
    TVx_XmlNode* LAttr = askHandler(ANode, LPrefix, LName.Name, vxAttribute);
    const bool LOwn = LAttr == nullptr;
    try {
      if (LOwn) {
        LAttr = new TVx_XmlAttribute(&D, ANode, LPrefix, LName.Name);
        LAttr->appendRawValue(readAttributeValue(LName, false));
      }
      if (!LPrefix.empty() && !LAttr->defined(LPrefix))
        errorFmt("namespace \"%s\" not defined for attribute \"%s\"", LPrefix, LName.Name);
    } catch (...) {
      auto* LAttribute = dynamic_cast<TVx_XmlAttribute*>(LAttr);
      if (LElement && LAttribute) LElement->removeAttribute(LAttribute);
      if (LOwn || (LElement && LAttribute)) delete LAttr;
      throw;
    }
  }
  return false;
}

template <class TSource>
TVx_XmlElement* TVx_XmlScanner<TSource>::makeElement(TVx_XmlNode* ACurrent, std::string_view APrefix,
                                                     std::string_view AName) {
  TVx_XmlElement* LParent = elementOf(ACurrent);
  // Without a handler every element is the parser's own, so that adding a child asks
  // no subclass.
  if (D.onCreateNode || !LParent) return new TVx_XmlElement(&D, ACurrent, APrefix, AName);
  auto* LNode = new TVx_XmlElement(TVx_XmlNode::TUnplaced(), &D, ACurrent, APrefix, AName);
  try {
    LParent->appendChild(LNode);
  } catch (...) {
    delete LNode;
    throw;
  }
  return LNode;
}

template <class TSource>
TVx_XmlNode* TVx_XmlScanner<TSource>::makeSpecial(TVx_XmlNode* ACurrent, const char* AName, TVx_XmlNodeKind AKind,
                                                  bool& AOwned) {
  TVx_XmlNode* LNode = askHandler(ACurrent, "", AName, AKind);
  // A node of ours outside every element (before the header) belongs to no tree.
  AOwned = false;
  if (!LNode) {
    LNode = makeElement(ACurrent, "", AName);
    LNode->setKind(AKind);
    AOwned = elementOf(ACurrent) == nullptr;
  }
  return LNode;
}

template <class TSource>
bool TVx_XmlScanner<TSource>::parseNode(TVx_XmlNode* ACurrent, int ADepth) {
  ++D.fNodeCount;
  const char16_t C = next();
  if (C == u'/') {
    if (!elementOf(ACurrent)) error("parent node is not a xml element");
    if (closesItself(*ACurrent)) return true;
    TName LName;
    readName(LName);
    if (!ACurrent->equals(LName.Prefix, LName.Name))
      errorFmt("failed to close tag \"%s\" - closing tag \"%s\" found instead", ACurrent->name(), LName.Name);
    if (next() != u'>') errorFmt("invalid character in closing tag %s", LName.Name);
    ACurrent->setClosed(true);
    return true;
  }
  if (C == 0 || C == KEnd) return false;

  if (C == u'!') {
    const char16_t LKind = next();
    bool LOwned = false;
    TVx_XmlNode* LNode = nullptr;
    try {
      if (LKind == u'-') {
        expect(u'-', "\"<!--\" expected for valid comment, but \"<!-\" found");
        LNode = makeSpecial(ACurrent, "COMMENT", vxComment, LOwned);
        FText.clear();
        S.append(FText, readUntil("-->"));
        LNode->setRawValue(FText);
        expect(u'-', "invalid character found - \"-\" expected");
        expect(u'-', "invalid character found - \"-\" expected");
        expect(u'>', "invalid character found - \">\" expected");
      } else if (LKind == u'D' || LKind == u'd') {
        std::string LScratch;
        if (UpperCase("D" + std::string(readToken(LScratch))) != "DOCTYPE")
          error("\"<!DOCTYPE\" expected for valid doctype-definition, but \"<!D?\" found");
        LNode = makeSpecial(ACurrent, "DOCTYPE", vxDocType, LOwned);
        FText.clear();
        S.append(FText, readUntilChars(true));
        LNode->setRawValue(FText);
        expect(u'>', "invalid character found - \">\" expected");
      } else if (LKind == u'[') {
        std::string LScratch;
        if (readToken(LScratch) != "CDATA") error("invalid character - \"CDATA[\" expected behind \"<![\"");
        expect(u'[', "invalid character - \"[\" expected behind \"<![CDATA\"");
        LNode = makeSpecial(ACurrent, "CDATA", vxData, LOwned);
        std::string LText;
        while (true) {
          S.append(LText, readUntil("]]>"));
          expect(u']', "invalid character found - \"]\" expected");
          expect(u']', "invalid character found - \"]\" expected");
          expect(u'>', "invalid character found - \">\" expected");
          // A text holding "]]>" is written as a section ending in "]]" directly
          // followed by one starting with ">": read such a pair as one.
          const size_t P = pos();
          if (!EndsStr("]]", LText) || !has(P + 9) || !IsAsciiText(S.text().substr(P, 10), "<![CDATA[>")) break;
          ++D.fNodeCount;
          setPos(P + 9);
        }
        if (D.onCreateNode)
          LNode->setRawValue(LText);
        else
          static_cast<TVx_XmlElement*>(LNode)->fValue = std::move(LText);  // the parser's own
      } else {
        return false;
      }
      LNode->setClosed(true);
    } catch (...) {
      // Nodes inside the tree go with it; only a stray one is ours to release.
      if (LOwned) delete LNode;
      throw;
    }
    if (LOwned) delete LNode;
    return false;
  }

  if (C == u'?') {
    std::string LScratch;
    const std::string LTarget(readToken(LScratch));
    if (look() == u':') error("namespace declaration not allowed for xml core node");
    if (LTarget != "xml" && LTarget != "xml-stylesheet") error("xml header expected");
    if (D.fRoot) error("xml header already exist");
    const TVx_XmlNodeKind LKind = LTarget == "xml-stylesheet" ? vxStylesheet : vxDocument;
    D.fRoot.reset();
    try {
      TVx_XmlNode* LRoot = askHandler(ACurrent, "", LTarget, LKind);
      if (!LRoot) {
        LRoot = new TVx_XmlElement(&D, nullptr, "", LTarget);
        LRoot->setKind(LKind);
      }
      D.fRoot.reset(LRoot);
      if (parseAttributes(LRoot))
        parseContent(LRoot, ADepth + 1);
      else if (LRoot->closed())
        // "/>" would end the document here and drop everything behind the header.
        error("xml header must end with \"?>\"");
    } catch (...) {
      D.fRoot.reset();
      throw;
    }
    return true;
  }

  // An element.
  if (ADepth >= KMaxDepth) errorFmt("elements nested deeper than %d levels", KMaxDepth);
  back();
  TName LTag;
  readName(LTag);
  const std::string_view LPrefix = LTag.Prefix, LName = LTag.Name;
  if (LName.empty()) {
    if (LPrefix.empty()) error("invalid char in tag name");
    errorFmt("incomplete namespace declaration \"%s\" for tag name", LPrefix);
  }
  auto* LParent = elementOf(ACurrent);
  TVx_XmlNode* LNode = askHandler(ACurrent, LPrefix, LName, vxDefault);
  const bool LOwn = LNode == nullptr;
  if (LOwn) LNode = makeElement(ACurrent, LPrefix, LName);
  try {
    if (parseAttributes(LNode)) parseContent(LNode, ADepth + 1);
    if (!LPrefix.empty() && !LNode->defined(LPrefix))
      errorFmt("namespace \"%s\" not defined for tag \"%s\"", LPrefix, LName);
    if (!LNode->closed()) errorFmt("tag \"%s\" not closed", LNode->getQualifiedName());
  } catch (...) {
    TVx_XmlElement* LElement = LNode->asElement();
    if (LParent && LElement && LParent->nodes() && LParent->nodes()->IndexOf(LElement) >= 0)
      LParent->remove(LElement);  // releases it
    else if (LOwn)
      delete LNode;
    throw;
  }
  // Before the header an element is checked but belongs to no tree.
  if (LOwn && !LParent) delete LNode;
  return false;
}

template <class TSource>
void TVx_XmlScanner<TSource>::parseContent(TVx_XmlNode* ACurrent, int ADepth) {
  auto* LElement = elementOf(ACurrent);
  while (true) {
    skipWhite();
    const char16_t C = next();
    if (C == 0 || C == KEnd) return;
    if (C == u'<') {
      if (parseNode(ACurrent, ADepth)) return;
      continue;
    }
    if (C == u'>') error("invalid character \">\" found");
    if (ACurrent && ACurrent->closed()) error("invalid character found");
    if (!LElement) error("node values only allowed for element nodes");
    back();
    const TView LRun = readUntilChars(false);
    // The run without blanks and control characters at either end.
    size_t LFirst = 0, LLast = LRun.size();
    while (LFirst < LLast && Unit(LRun[LFirst]) <= 32) ++LFirst;
    while (LLast > LFirst && Unit(LRun[LLast - 1]) <= 32) --LLast;
    LElement->appendRawValue(decoded(LRun.substr(LFirst, LLast - LFirst)));
  }
}

// ---------------------------------------------------------------------------
// TVx_XmlDocument

TClass TVx_XmlDocument::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVx_XmlDocument>("TVx_XmlDocument", "Vantrel.Xml.Document", TPersistent::ClassInfo()).Build();
  return LInfo;
}

TVx_XmlDocument::TVx_XmlDocument() = default;

TVx_XmlDocument::~TVx_XmlDocument() = default;

void TVx_XmlDocument::setRoot(TVx_XmlNode* pValue) {
  if (fRoot.get() == pValue) return;
  if (pValue) pValue->moveToDocument(this);
  fRoot.reset(pValue);
}

TVx_XmlNode* TVx_XmlDocument::releaseRoot() {
  if (fRoot) fRoot->moveToDocument(nullptr);
  return fRoot.release();
}

void TVx_XmlDocument::loadFromStream(TStream& pStream) {
  if (!onCreateNode) {
    // Plain UTF-8 is read where it lies (the text of a stream in memory, or a copy of
    // another stream's bytes); anything else takes the reader's road below.
    pStream.SetPosition(0);
    std::string_view LBytes;
    TBytes LCopy;
    if (auto* LMemory = dynamic_cast<TMemoryStream*>(&pStream)) {
      LBytes = std::string_view(reinterpret_cast<const char*>(LMemory->Memory()), size_t(LMemory->Size()));
      pStream.SetPosition(pStream.Size());  // read to its end, as a reader would
    } else if (auto* LPointer = dynamic_cast<TPointerStream*>(&pStream)) {
      LBytes = std::string_view(reinterpret_cast<const char*>(LPointer->Memory()), size_t(LPointer->Size()));
      pStream.SetPosition(pStream.Size());
    } else {
      constexpr size_t KPiece = size_t(1) << 16;
      for (int64_t LRead = 1; LRead > 0;) {
        const size_t LHave = LCopy.size();
        LCopy.resize(LHave + KPiece);
        LRead = std::max<int64_t>(pStream.Read(LCopy.data() + LHave, int64_t(KPiece)), 0);
        LCopy.resize(LHave + size_t(LRead));
      }
      LBytes = std::string_view(reinterpret_cast<const char*>(LCopy.data()), LCopy.size());
    }
    fSizeHint = LBytes.size();
    std::string_view LText;
    if (PlainUtf8(LBytes, LText)) {
      TUtf8Source LSource(LText);
      TVx_XmlScanner<TUtf8Source>(*this, LSource).parseContent(nullptr, 0);
      return;
    }
    if (!LCopy.empty()) {
      TPointerStream LStream(LCopy.data(), int64_t(LCopy.size()));
      TVx_StreamReader LReader(&LStream, true);
      TUtf16Source LSource(LReader);
      TVx_XmlScanner<TUtf16Source>(*this, LSource).parseContent(nullptr, 0);
      return;
    }
  }
  fSizeHint = size_t(std::max<int64_t>(pStream.Size(), 0));
  TVx_StreamReader LReader(&pStream, true);
  pStream.SetPosition(0);
  TUtf16Source LSource(LReader);
  TVx_XmlScanner<TUtf16Source>(*this, LSource).parseContent(nullptr, 0);
}

void TVx_XmlDocument::loadFromString(std::string_view pData) {
  TPointerStream LStream(pData.data(), int64_t(pData.size()));
  loadFromStream(LStream);
}

void TVx_XmlDocument::loadFromBytes(const TBytes& pData) {
  TPointerStream LStream(pData.data(), int64_t(pData.size()));
  loadFromStream(LStream);
}

void TVx_XmlDocument::loadFromFile(const std::string& pFilename) {
  TFileStream LStream(pFilename, fmOpenRead | fmShareDenyNone);
  fFilename = pFilename;
  loadFromStream(LStream);
}

void TVx_XmlDocument::saveToStream(TStream& pStream, bool pBeautify) {
  if (!fRoot) return;
  TVx_StreamWriter LWriter(&pStream, pBeautify);
  // A hint is only a hint: beyond what any document here is, the writer grows as usual.
  constexpr size_t KLargestHint = size_t(1) << 28;
  if (fSizeHint && fSizeHint <= KLargestHint) LWriter.SetCapacity(fSizeHint + fSizeHint / 8);
  fRoot->toStream(LWriter);
  fSizeHint = LWriter.Length();
  LWriter.flush();
}

std::string TVx_XmlDocument::saveToString(bool pBeautify) {
  TStringStream LStream;
  saveToStream(LStream, pBeautify);
  return LStream.DataString();
}

TBytes TVx_XmlDocument::saveToBytes(bool pBeautify) {
  TBytesStream LStream;
  saveToStream(LStream, pBeautify);
  return LStream.Bytes();
}

void TVx_XmlDocument::saveToFile(const std::string& pFilename, bool pBeautify) {
  // Named while it is written (what refuses its content says so); a file that cannot
  // be made leaves the name as it was.
  const std::string LOld = std::exchange(fFilename, pFilename);
  try {
    WriteFileWhole(pFilename, [&](TStream& AStream) { saveToStream(AStream, pBeautify); });
  } catch (const EFCreateError&) {
    fFilename = LOld;
    throw;
  }
}

TVx_XmlElement* VxNewDeclaration(TVx_XmlDocument& ADocument) {
  auto* LRoot = new TVx_XmlElement(&ADocument, nullptr, "", "xml");
  LRoot->setKind(vxDocument);
  ADocument.setRoot(LRoot);
  LRoot->addAttribute("version", "1.0");
  LRoot->addAttribute("encoding", "UTF-8");
  LRoot->addAttribute("standalone", "yes");
  return LRoot;
}

TVx_XmlElement* VxFindTopElement(const TVx_XmlDocument& ADocument, std::string_view AName) {
  TVx_XmlElement* LRoot = ADocument.root() ? ADocument.root()->asElement() : nullptr;
  if (!LRoot || LRoot->name() == AName) return LRoot;
  return LRoot->find(AName);
}

}  // namespace vantrel
