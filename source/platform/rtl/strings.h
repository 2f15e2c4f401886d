// Text containers and encodings: string lists (the engine's line, name=value and
// comma lists), a string builder, UTF-16 counting for the rules that measure text
// in UTF-16 units, and the byte encodings of text files and archive names.
// Strings are UTF-8 throughout.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace vantrel {

class TEncoding;
class TStream;

// The line break that string lists and text writers write.
inline constexpr char sLineBreak[] = "\r\n";

// ---------------------------------------------------------------------------
// UTF-16 helpers. Invalid UTF-8 bytes (and unpaired surrogates) become U+FFFD.

// Number of UTF-16 code units the text takes.
size_t Utf16Length(std::string_view AText);
// Bytes the text takes as UTF-16: Utf16Length * 2.
size_t StringByteSize(std::string_view AText);
std::u16string Utf8ToUtf16(std::string_view AText);
std::string Utf16ToUtf8(std::u16string_view AText);
// The same, appending to AOut.
void AppendUtf8ToUtf16(std::u16string& AOut, std::string_view AText);
void AppendUtf16ToUtf8(std::string& AOut, std::u16string_view AText);
// Decodes the code point at AIndex and advances AIndex past it (U+FFFD for a bad
// sequence, which then advances by one byte).
char32_t NextCodePoint(std::string_view AText, size_t& AIndex);
// The same, but tells a bad sequence (false, ACode = U+FFFD) from a real U+FFFD.
bool DecodeCodePoint(std::string_view AText, size_t& AIndex, char32_t& ACode);
void AppendCodePoint(std::string& AText, char32_t ACodePoint);

// ---------------------------------------------------------------------------
// Byte encodings. The shared instances live for the whole program.

class TEncoding {
 public:
  virtual ~TEncoding() = default;
  virtual std::string EncodingName() const = 0;
  virtual int CodePage() const = 0;
  // The byte-order mark written before text in this encoding (empty for single-byte ones).
  virtual TBytes GetPreamble() const = 0;
  virtual TBytes GetBytes(std::string_view AText) const = 0;
  // Decodes bytes (without preamble handling) into UTF-8 text.
  virtual std::string GetString(std::span<const uint8_t> ABytes) const = 0;
  virtual size_t GetByteCount(std::string_view AText) const { return GetBytes(AText).size(); }
  // Worst-case bytes for ACharCount UTF-16 units.
  virtual size_t GetMaxByteCount(size_t ACharCount) const = 0;
  std::u16string GetChars(std::span<const uint8_t> ABytes) const { return Utf8ToUtf16(GetString(ABytes)); }

  static const TEncoding* UTF8();
  static const TEncoding* ASCII();  // non-ASCII characters become '?'
  static const TEncoding* Unicode();  // UTF-16 little-endian
  static const TEncoding* BigEndianUnicode();
  static const TEncoding* Default();  // the system's ANSI encoding: UTF-8 on Linux
  static const TEncoding* CodePage437();
  // 65001, 20127, 1200, 1201, 437; other code pages raise EEncodingError.
  static const TEncoding* GetEncoding(int ACodePage);

  // Looks for a byte-order mark (EF BB BF, FF FE, FE FF) at the start of ABytes.
  // When AEncoding is null it becomes the encoding of the mark (ADefault without
  // one); a given AEncoding is kept. Returns the length of the mark when it
  // matches AEncoding's preamble, else 0.
  static size_t GetBufferEncoding(std::span<const uint8_t> ABytes, const TEncoding*& AEncoding,
                                  const TEncoding* ADefault = UTF8());
};

// ---------------------------------------------------------------------------
// TStringBuilder: text built piece by piece. Positions and lengths are bytes.
// Text writers derive from it.

class TStringBuilder {
 public:
  TStringBuilder() = default;
  TStringBuilder(const TStringBuilder&) = default;
  TStringBuilder& operator=(const TStringBuilder&) = default;
  virtual ~TStringBuilder() = default;
  explicit TStringBuilder(std::string_view AText) : FText(AText) {}
  TStringBuilder& Append(std::string_view AText) {
    FText.append(AText);
    return *this;
  }
  TStringBuilder& Append(const char* AText) { return Append(std::string_view(AText)); }
  TStringBuilder& Append(const std::string& AText) { return Append(std::string_view(AText)); }
  TStringBuilder& Append(char AChar) {
    FText += AChar;
    return *this;
  }
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  TStringBuilder& Append(T AValue) {
    return Append(Format("%d", AValue));
  }
  TStringBuilder& Append(double AValue) { return Append(FloatToStr(AValue)); }
  TStringBuilder& Append(bool AValue) { return Append(BoolToStr(AValue, true)); }
  TStringBuilder& AppendLine(std::string_view AText = {});
  template <class... TArgs>
  TStringBuilder& AppendFormat(std::string_view AFormat, const TArgs&... AArgs) {
    return Append(Format(AFormat, AArgs...));
  }
  TStringBuilder& Insert(size_t AIndex, std::string_view AText);
  // Removes ALength bytes at AStart; a range past the end raises
  // EArgumentOutOfRangeException.
  TStringBuilder& Remove(size_t AStart, size_t ALength);
  TStringBuilder& Replace(std::string_view AOld, std::string_view ANew);
  TStringBuilder& Clear() {
    FText.clear();
    return *this;
  }
  size_t Length() const { return FText.size(); }
  // Makes room for ACapacity bytes at once (a builder that knows about how much comes
  // spares the copies of growing step by step).
  void SetCapacity(size_t ACapacity) { FText.reserve(ACapacity); }
  // Shortens (or pads with blanks) to ALength bytes.
  void SetLength(size_t ALength) { FText.resize(ALength, ' '); }
  // Byte at AIndex; past the end raises EArgumentOutOfRangeException.
  char Chars(size_t AIndex) const;
  void SetChars(size_t AIndex, char AChar);
  const std::string& ToString() const { return FText; }
  std::string ToString(size_t AStart, size_t ALength) const;

 private:
  std::string FText;
};

// ---------------------------------------------------------------------------
// TStringList.

enum class TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  TStringList() = default;
  explicit TStringList(bool ACaseSensitive) : FCaseSensitive(ACaseSensitive) {}

  int Count() const { return static_cast<int>(FItems.size()); }
  // Index errors raise EListError.
  const std::string& Strings(int AIndex) const;
  const std::string& operator[](int AIndex) const { return Strings(AIndex); }
  // Replaces an item (EListError on a sorted list).
  void SetStrings(int AIndex, std::string_view AValue);
  // Appends (a sorted list inserts in order; duplicates follow Duplicates()).
  // Returns the index, or the existing item's index when a duplicate is ignored.
  int Add(std::string_view AText);
  void AddStrings(const TStringList& AStrings);
  void Insert(int AIndex, std::string_view AText);  // EListError on a sorted list
  void Delete(int AIndex);
  void Exchange(int AIndex1, int AIndex2);
  void Clear() { FItems.clear(); }
  void Assign(const TStringList& ASource);
  // Index of the first equal item (case rule of the list), -1 when none.
  int IndexOf(std::string_view AText) const;
  // Binary search of a sorted list: true when found; AIndex is the item or the
  // position where it would go.
  bool Find(std::string_view AText, int& AIndex) const;
  void Sort();

  bool Sorted() const { return FSorted; }
  void SetSorted(bool AValue);
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool AValue);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates AValue) { FDuplicates = AValue; }
  // Compares two items with the case rule of the list (<0, 0, >0).
  int CompareStrings(std::string_view A, std::string_view B) const;

  // Lines. Text ends every item with LineBreak (CR LF by default); setting it
  // splits at CR LF, LF or CR, and a final break adds no empty item.
  std::string Text() const;
  void SetText(std::string_view AText);
  const std::string& LineBreak() const { return FLineBreak; }
  void SetLineBreak(std::string_view AValue) { FLineBreak = AValue; }

  // "name=value" items.
  char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char AValue) { FNameValueSeparator = AValue; }
  std::string Names(int AIndex) const;
  std::string ValueFromIndex(int AIndex) const;
  int IndexOfName(std::string_view AName) const;
  // "" when there is no such name.
  std::string Values(std::string_view AName) const;
  // Sets, appends or (for an empty value) removes the item of AName.
  void SetValue(std::string_view AName, std::string_view AValue);

  // Delimited text: items joined by Delimiter, quoted with QuoteChar when they
  // hold the delimiter, the quote or (unless StrictDelimiter) characters <= 32.
  // Reading: without StrictDelimiter blanks also separate items and surround
  // them; with it only the delimiter does, so empty items are kept.
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char AValue) { FDelimiter = AValue; }
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char AValue) { FQuoteChar = AValue; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool AValue) { FStrictDelimiter = AValue; }
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view AText);
  // DelimitedText with "," and '"', not strict.
  std::string CommaText() const;
  void SetCommaText(std::string_view AText);

  // Files: the encoding comes from a byte-order mark, else AEncoding (UTF-8 when
  // null). Saving writes AEncoding's preamble except for UTF-8, which is written
  // without one unless AWriteBOM. Failures raise EFOpenError / EFCreateError.
  void LoadFromFile(const std::string& AFileName, const TEncoding* AEncoding = nullptr);
  void SaveToFile(const std::string& AFileName, const TEncoding* AEncoding = nullptr,
                  bool AWriteBOM = false) const;
  // The same on streams (from / at their position) and on bytes in memory.
  void LoadFromStream(TStream& AStream, const TEncoding* AEncoding = nullptr);
  void SaveToStream(TStream& AStream, const TEncoding* AEncoding = nullptr, bool AWriteBOM = false) const;
  void LoadFromBytes(std::span<const uint8_t> ABytes, const TEncoding* AEncoding = nullptr);
  TBytes SaveToBytes(const TEncoding* AEncoding = nullptr, bool AWriteBOM = false) const;

  std::vector<std::string>::const_iterator begin() const { return FItems.begin(); }
  std::vector<std::string>::const_iterator end() const { return FItems.end(); }

 private:
  void CheckIndex(int AIndex) const;
  void CheckUnsorted() const;
  int AddUnchecked(int AIndex, std::string_view AText);
  std::string DelimitedTextWith(char ADelimiter, char AQuote, bool AStrict) const;
  void SetDelimitedTextWith(std::string_view AText, char ADelimiter, char AQuote, bool AStrict);

  std::vector<std::string> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
  std::string FLineBreak = sLineBreak;
  char FNameValueSeparator = '=';
  char FDelimiter = ',';
  char FQuoteChar = '"';
  bool FStrictDelimiter = false;
};

}  // namespace vantrel
