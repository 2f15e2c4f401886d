// Text readers and writers over streams and string builders. Readers hand out
// UTF-16 code units (the unit the engine's text positions count in) and UTF-8
// lines; the stream reader detects byte-order marks and decodes in blocks without
// ever splitting a character.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/strings.h"

namespace vantrel {

class TStream;

// A buffer of UTF-16 code units.
using TCharArray = std::vector<char16_t>;

// ---------------------------------------------------------------------------
// Decoding a byte stream block by block into UTF-16 units: the first block looks for
// a byte-order mark, and a character cut by the end of a block waits for the next one.

class TTextBlockDecoder {
 public:
  // With ADetectBOM a UTF-8 or UTF-16 (LE/BE) mark selects the encoding and is
  // skipped, and without a mark the encoding becomes ANoMarkEncoding (AEncoding when
  // null); otherwise only AEncoding's own preamble is skipped. A block below 128
  // bytes becomes 128.
  TTextBlockDecoder(TStream* AStream, const TEncoding* AEncoding, bool ADetectBOM, int32_t ABufferSize,
                    const TEncoding* ANoMarkEncoding = nullptr);

  // Reads one block and appends its text to AText; false when the stream was
  // already exhausted. A block shorter than the block size exhausts the stream.
  bool DecodeBlock(std::u16string& AText);
  bool Exhausted() const { return FExhausted; }
  const TEncoding* Encoding() const { return FEncoding; }
  TStream* Stream() const { return FStream; }
  void SetStream(TStream* AStream) { FStream = AStream; }
  // Forgets a waiting partial character; the stream counts as not exhausted.
  void Discard();
  // Discard, and the next block is a first block again (with the given encoding).
  void Restart();

 private:
  TStream* FStream;
  const TEncoding* FEncoding;
  const TEncoding* FGivenEncoding;
  const TEncoding* FNoMarkEncoding;
  bool FDetectBOM;
  bool FFirstBlock = true;
  bool FExhausted = false;
  size_t FBufferSize;
  TBytes FBytes;    // the block being decoded (kept to spare allocations)
  TBytes FPending;  // bytes of a character cut by the last block
};

// ---------------------------------------------------------------------------
// Readers. Character results are a UTF-16 code unit (0..65535) or -1 for none.

class TTextReader {
 public:
  TTextReader() = default;
  TTextReader(const TTextReader&) = delete;
  TTextReader& operator=(const TTextReader&) = delete;
  virtual ~TTextReader() = default;

  virtual void Close() = 0;
  // The next unit without consuming it.
  virtual int32_t Peek() = 0;
  virtual int32_t Read() = 0;
  // Up to ACount units into ABuffer from AIndex; returns how many (0 at the end).
  // ABuffer grows to hold them.
  virtual int32_t Read(TCharArray& ABuffer, int32_t AIndex, int32_t ACount) = 0;
  virtual int32_t ReadBlock(TCharArray& ABuffer, int32_t AIndex, int32_t ACount) = 0;
  // Text up to the next LF, CR or CR LF (the break is consumed, not returned);
  // "" at the end.
  virtual std::string ReadLine() = 0;
  virtual std::string ReadToEnd() = 0;
  virtual void Rewind() = 0;
};

class TStreamReader : public TTextReader {
 public:
  // With ADetectBOM a UTF-8 or UTF-16 (LE/BE) byte-order mark selects the
  // encoding; without one AEncoding's own preamble is skipped when present. A
  // buffer below 128 bytes becomes 128. A null stream or encoding raises
  // EArgumentNilException naming "Stream" or "Encoding".
  TStreamReader(TStream* AStream, const TEncoding* AEncoding = TEncoding::UTF8(), bool ADetectBOM = true,
                int32_t ABufferSize = 4096);
  // Opens the file for reading (EFOpenError) and owns the stream.
  explicit TStreamReader(const std::string& AFileName, const TEncoding* AEncoding = TEncoding::UTF8(),
                         bool ADetectBOM = true, int32_t ABufferSize = 4096);
  ~TStreamReader() override;

  TStream* BaseStream() const { return FDecoder.Stream(); }
  const TEncoding* CurrentEncoding() const { return FDecoder.Encoding(); }
  // True when no unit is left (reads ahead when needed).
  bool EndOfStream();
  void OwnStream() { FOwnsStream = true; }
  // Forgets the decoded text; reading goes on from the stream's position.
  void DiscardBufferedData();

  void Close() override;
  int32_t Peek() override;
  int32_t Read() override;
  int32_t Read(TCharArray& ABuffer, int32_t AIndex, int32_t ACount) override;
  int32_t ReadBlock(TCharArray& ABuffer, int32_t AIndex, int32_t ACount) override;
  std::string ReadLine() override;
  std::string ReadToEnd() override;
  // Back to the start of the stream (the mark is detected again).
  void Rewind() override;

 private:
  void FillBuffer();
  // Decodes until at least ACount units are waiting or the stream is exhausted.
  bool EnsureUnits(size_t ACount);

  TTextBlockDecoder FDecoder;
  bool FOwnsStream = false;
  bool FClosed = false;
  std::u16string FText;  // decoded units not yet consumed start at FPosition
  size_t FPosition = 0;
};

// ---------------------------------------------------------------------------
// Writers.

class TTextWriter {
 public:
  TTextWriter() = default;
  TTextWriter(const TTextWriter&) = delete;
  TTextWriter& operator=(const TTextWriter&) = delete;
  virtual ~TTextWriter() = default;

  virtual void Write(std::string_view AText) = 0;
  void Write(char AChar) { Write(std::string_view(&AChar, 1)); }
  void WriteLine(std::string_view AText = {}) {
    Write(AText);
    Write(std::string_view(FNewLine));
  }
  virtual void Flush() {}
  virtual void Close() {}
  const std::string& NewLine() const { return FNewLine; }
  void SetNewLine(std::string_view AValue) { FNewLine = AValue; }

 private:
  std::string FNewLine = sLineBreak;
};

// Writes into a string builder: its own, or one the caller keeps.
class TStringWriter : public TTextWriter {
 public:
  TStringWriter() : FOwned(std::make_unique<TStringBuilder>()), FBuilder(FOwned.get()) {}
  explicit TStringWriter(TStringBuilder& ABuilder) : FBuilder(&ABuilder) {}
  void Write(std::string_view AText) override { FBuilder->Append(AText); }
  using TTextWriter::Write;
  TStringBuilder& GetStringBuilder() { return *FBuilder; }
  const std::string& ToString() const { return FBuilder->ToString(); }

 private:
  std::unique_ptr<TStringBuilder> FOwned;
  TStringBuilder* FBuilder;
};

}  // namespace vantrel
