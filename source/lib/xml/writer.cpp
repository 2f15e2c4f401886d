// The XML library's text writer.
#include "lib/xml/writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

constexpr int64_t KFlushPiece = 1024 * 1024;

// "&#N;" for a character that cannot stand as it is.
void AppendCharRef(TStringBuilder& AOut, unsigned char AChar) {
  char LBuffer[8] = {'&', '#'};
  int LLength = 2;
  if (AChar >= 100) LBuffer[LLength++] = char('0' + AChar / 100);
  if (AChar >= 10) LBuffer[LLength++] = char('0' + AChar / 10 % 10);
  LBuffer[LLength++] = char('0' + AChar % 10);
  LBuffer[LLength++] = ';';
  AOut.Append(std::string_view(LBuffer, size_t(LLength)));
}

// What a character needs in element text (bit 0) and in attribute values (bit 1); bit 2:
// the first byte of a sequence of several, which is checked in both.
constexpr uint8_t KInText = 1, KInAttribute = 2, KSequence = 4;
constexpr auto KEscapes = [] {
  std::array<uint8_t, 256> LTable{};
  for (unsigned char C : {'&', '<', '>'}) LTable[C] = KInText | KInAttribute;
  for (unsigned char C : {'"', '\t', '\n', '\r'}) LTable[C] = KInAttribute;
  // The reader ends a text at NUL; an attribute value runs to its quote.
  LTable[0] = KInText;
  for (int C = 0x80; C < 0x100; ++C) LTable[size_t(C)] = KSequence;
  return LTable;
}();

// Appends AText with the markup characters as entities; in attribute values also the
// double quote and the line breaks and tabs (which readers would turn into blanks); in
// element text also NUL and U+FFFF, at which the reader's text ends. False (with part of
// the text appended) when AText is not valid UTF-8.
bool AppendMarkupEscaped(TStringBuilder& AOut, std::string_view AText, bool AAttribute) {
  const uint8_t LMask = (AAttribute ? KInAttribute : KInText) | KSequence;
  size_t LRun = 0;
  for (size_t I = 0; I < AText.size(); ++I) {
    const char LChar = AText[I];
    const uint8_t LNeeds = KEscapes[static_cast<unsigned char>(LChar)] & LMask;
    if (!LNeeds) continue;
    if (LNeeds == KSequence) {
      size_t LEnd = I;
      char32_t LCode;
      if (!DecodeCodePoint(AText, LEnd, LCode)) return false;
      if (AAttribute || LCode != 0xFFFF) {
        I = LEnd - 1;
        continue;
      }
      AOut.Append(AText.substr(LRun, I - LRun));
      AOut.Append("&#xFFFF;");
      LRun = LEnd;
      I = LEnd - 1;
      continue;
    }
    AOut.Append(AText.substr(LRun, I - LRun));
    switch (LChar) {
      case '&': AOut.Append("&amp;"); break;
      case '<': AOut.Append("&lt;"); break;
      case '>': AOut.Append("&gt;"); break;
      case '"': AOut.Append("&quot;"); break;
      default: AppendCharRef(AOut, static_cast<unsigned char>(LChar));
    }
    LRun = I + 1;
  }
  AOut.Append(AText.substr(LRun));
  return true;
}

// Whether a text is valid UTF-8 (ASCII is looked through a word at a time).
bool ValidUtf8(std::string_view AText) {
  for (size_t I = 0; I < AText.size();) {
    uint64_t LWord;
    if (I + 8 <= AText.size() && (std::memcpy(&LWord, AText.data() + I, 8), !(LWord & 0x8080808080808080ull))) {
      I += 8;
      continue;
    }
    if (static_cast<unsigned char>(AText[I]) < 0x80) {
      ++I;
      continue;
    }
    char32_t LCode;
    if (!DecodeCodePoint(AText, I, LCode)) return false;
  }
  return true;
}

}  // namespace

TVx_StreamWriter::TVx_StreamWriter(TStream* pStream, bool pBeautify) : fBeautified(pBeautify), fStream(pStream) {}

bool TVx_StreamWriter::write(std::string_view pData, TVx_Escape pEscape) {
  switch (pEscape) {
    case TVx_Escape::None:
      Append(pData);
      return true;
    case TVx_Escape::Text: {
      // The reader trims blanks and control characters at both ends of a text, so those
      // are written as references, which it decodes after trimming.
      size_t LFirst = 0, LLast = pData.size();
      while (LFirst < LLast && static_cast<unsigned char>(pData[LFirst]) <= 32) ++LFirst;
      while (LLast > LFirst && static_cast<unsigned char>(pData[LLast - 1]) <= 32) --LLast;
      for (size_t I = 0; I < LFirst; ++I) AppendCharRef(*this, static_cast<unsigned char>(pData[I]));
      if (!AppendMarkupEscaped(*this, pData.substr(LFirst, LLast - LFirst), false)) return false;
      for (size_t I = LLast; I < pData.size(); ++I) AppendCharRef(*this, static_cast<unsigned char>(pData[I]));
      return true;
    }
    case TVx_Escape::Attribute:
      return AppendMarkupEscaped(*this, pData, true);
    case TVx_Escape::Data: {
      if (!ValidUtf8(pData)) return false;
      // "]]>" would end the section: close it behind "]]" and open the next one at ">";
      // the reader joins sections that follow each other directly.
      size_t LRun = 0;
      for (size_t LAt = pData.find("]]>"); LAt != std::string_view::npos; LAt = pData.find("]]>", LAt + 1)) {
        Append(pData.substr(LRun, LAt + 2 - LRun));
        Append("]]><![CDATA[");
        LRun = LAt + 2;
      }
      Append(pData.substr(LRun));
      return true;
    }
    case TVx_Escape::Comment: {
      if (!ValidUtf8(pData)) return false;
      // A comment may hold neither "--" nor end with "-": a blank keeps such dashes apart.
      for (size_t I = 0; I < pData.size(); ++I) {
        Append(pData[I]);
        if (pData[I] == '-' && (I + 1 == pData.size() || pData[I + 1] == '-')) Append(' ');
      }
      return true;
    }
  }
  return true;
}

void TVx_StreamWriter::indent() {
  if (fBeautified) fIndent += '\t';
}

void TVx_StreamWriter::outdent() {
  if (fBeautified && !fIndent.empty()) fIndent.pop_back();
}

void TVx_StreamWriter::flush() {
  if (!fStream) return;
  const std::string& LText = ToString();
  const int64_t LSize = int64_t(LText.size());
  fStream->SetPosition(0);
  // A stream in memory makes room for the whole text once instead of growing piece by piece.
  if (auto* LMemory = dynamic_cast<TMemoryStream*>(fStream)) LMemory->SetCapacity(LSize);
  for (int64_t LDone = 0; LDone < LSize; LDone += KFlushPiece)
    fStream->WriteBuffer(LText.data() + LDone, std::min(KFlushPiece, LSize - LDone));
  if (fStream->Size() > LSize) fStream->SetSize(LSize);
}

}  // namespace vantrel
