// The reading side of the engine's XML library: TVx_StreamReader decodes a byte
// stream block by block into UTF-16 text and keeps all of it, so that the document's
// scanner can move its position freely back and forth in everything decoded so far.
// Positions (and the positions in parse errors) count UTF-16 code units from the
// first character after a byte-order mark.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/text_io.h"

namespace vantrel {

class TVx_StreamReader : public TTextReader {
 public:
  // UTF-8 unless a byte-order mark says otherwise, 4096-byte blocks.
  explicit TVx_StreamReader(TStream* Stream);
  TVx_StreamReader(TStream* Stream, bool DetectBOM);
  // A nil stream or encoding raises EArgumentNilException naming "Stream" or
  // "Encoding"; a buffer below 128 bytes becomes 128.
  TVx_StreamReader(TStream* Stream, const TEncoding* Encoding, bool DetectBOM, int32_t BufferSize);
  // The same on a file the reader opens for reading and owns (EFOpenError).
  explicit TVx_StreamReader(const std::string& Filename);
  TVx_StreamReader(const std::string& Filename, bool DetectBOM);
  TVx_StreamReader(const std::string& Filename, const TEncoding* Encoding, bool DetectBOM, int32_t BufferSize);
  ~TVx_StreamReader() override;

  // The index of the next character to read; setting it decodes nothing.
  int64_t position() const { return FInternalIndex; }
  void setPosition(int64_t AValue) { FInternalIndex = AValue; }
  TStream* BaseStream() const { return FDecoder.Stream(); }
  const TEncoding* CurrentEncoding() const { return FDecoder.Encoding(); }
  // True only for a source without any text (decodes the first block when needed).
  bool EndOfStream();
  // The position is at or past the end of what is decoded so far (decodes nothing).
  bool eod() const { return FInternalIndex >= int64_t(FBufferedData.size()); }
  // Whether reading pCount characters from the position (plus a positive pOffset)
  // needs another block.
  bool IsDataToBuffer(int32_t pCount, int32_t pOffset);
  // Position 0, nothing decoded; reading goes on from the stream's position.
  void DiscardBufferedData();
  void OwnStream() { FOwnsStream = true; }

  void Close() override;
  // The character after the one Read would return; -1 past the end.
  int32_t Peek() override;
  int32_t Read() override;
  int32_t Read(TCharArray& Buffer, int32_t Index, int32_t Count) override;
  int32_t ReadBlock(TCharArray& Buffer, int32_t Index, int32_t Count) override;
  std::string ReadLine() override;
  std::string ReadToEnd() override;
  // Does nothing: the position is what moves.
  void Rewind() override {}

  // The character at the position without moving; -1 past what is decoded.
  virtual int32_t Current();
  virtual int32_t ReadBlock(TCharArray& Buffer, int32_t Count);
  // Moves the position back; raises Exception "invalid internal index revert" when it
  // would become negative.
  virtual void revert(int64_t pCount);
  virtual void forward(int64_t pCount);

  // For the document's scanner: all text decoded so far, and decoding ahead until
  // AIndex is decoded (false when the data ends before it).
  const std::u16string& buffered() const { return FBufferedData; }
  bool ensure(size_t AIndex) {
    while (AIndex >= FBufferedData.size()) {
      if (FClosed || !LoadBlock()) return false;
    }
    return true;
  }

 private:
  bool LoadBlock();

  int64_t FInternalIndex = 0;
  std::u16string FBufferedData;
  TTextBlockDecoder FDecoder;
  bool FOwnsStream = false;
  bool FClosed = false;
};

}  // namespace vantrel
