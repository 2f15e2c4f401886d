// The XML library's text writer.
#include "lib/xml/writer.h"

#include <algorithm>
#include <array>
#include <cstdint>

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

// What a character needs in element text (bit 0) and in attribute values (bit 1).
constexpr auto KEscapes = [] {
  std::array<uint8_t, 256> LTable{};
  for (unsigned char C : {'&', '<', '>'}) LTable[C] = 3;
  for (unsigned char C : {'"', '\t', '\n', '\r'}) LTable[C] = 2;
  return LTable;
}();

// Appends AText with the markup characters as entities; in attribute values also the
// double quote and the line breaks and tabs (which readers would turn into blanks).
void AppendMarkupEscaped(TStringBuilder& AOut, std::string_view AText, bool AAttribute) {
  const uint8_t LMask = AAttribute ? 2 : 1;
  size_t LRun = 0;
  for (size_t I = 0; I < AText.size(); ++I) {
    const char LChar = AText[I];
    if (!(KEscapes[static_cast<unsigned char>(LChar)] & LMask)) continue;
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
}

}  // namespace

TVx_StreamWriter::TVx_StreamWriter(TStream* pStream, bool pBeautify) : fBeautified(pBeautify), fStream(pStream) {}

void TVx_StreamWriter::write(std::string_view pData, TVx_Escape pEscape) {
  switch (pEscape) {
    case TVx_Escape::None:
      Append(pData);
      return;
    case TVx_Escape::Text: {
      // The reader trims blanks and control characters at both ends of a text, so those
      // are written as references, which it decodes after trimming.
      size_t LFirst = 0, LLast = pData.size();
      while (LFirst < LLast && static_cast<unsigned char>(pData[LFirst]) <= 32) ++LFirst;
      while (LLast > LFirst && static_cast<unsigned char>(pData[LLast - 1]) <= 32) --LLast;
      for (size_t I = 0; I < LFirst; ++I) AppendCharRef(*this, static_cast<unsigned char>(pData[I]));
      AppendMarkupEscaped(*this, pData.substr(LFirst, LLast - LFirst), false);
      for (size_t I = LLast; I < pData.size(); ++I) AppendCharRef(*this, static_cast<unsigned char>(pData[I]));
      return;
    }
    case TVx_Escape::Attribute:
      AppendMarkupEscaped(*this, pData, true);
      return;
    case TVx_Escape::Data: {
      // "]]>" would end the section: close it behind "]]" and open the next one at ">";
      // the reader joins sections that follow each other directly.
      size_t LRun = 0;
      for (size_t LAt = pData.find("]]>"); LAt != std::string_view::npos; LAt = pData.find("]]>", LAt + 1)) {
        Append(pData.substr(LRun, LAt + 2 - LRun));
        Append("]]><![CDATA[");
        LRun = LAt + 2;
      }
      Append(pData.substr(LRun));
      return;
    }
    case TVx_Escape::Comment: {
      // A comment may hold neither "--" nor end with "-": a blank keeps such dashes apart.
      for (size_t I = 0; I < pData.size(); ++I) {
        Append(pData[I]);
        if (pData[I] == '-' && (I + 1 == pData.size() || pData[I + 1] == '-')) Append(' ');
      }
      return;
    }
  }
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
