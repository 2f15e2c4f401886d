// Frame compression of baked animations: one vertex component of a vertex buffer
// packed into a tight byte stream, and zlib streams of such components.
#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/defs/def_types_animation_cache.h"
#include "platform/rtl/zlib_streams.h"

namespace vantrel {

namespace {


// A colour channel as one packed colour, whichever form the buffer holds it in.
TAlphaColor PackedColor(const TVertexBuffer& ABuffer, int AChannel, int AIndex) {
  // Uses the byte colour of the channel when the buffer has that Color format, else converts the
  // float colour to the same packed form.
  if (ABuffer.HasFormat(TVertexFormat(int(TVertexFormat::Color0) + AChannel))) return ABuffer.Color(AChannel, AIndex);
  return ABuffer.ColorF(AChannel, AIndex).ToAlphaColor();
}

// Copies until Read returns zero or a negative count.
void CopyInBlocks(TStream& ASource, TStream& ADest) {
  std::vector<uint8_t> LBlock(static_cast<size_t>(StreamCopyBlockSize));
  for (;;) {
    const int64_t LRead = ASource.Read(LBlock.data(), StreamCopyBlockSize);
    if (LRead <= 0) break;
    ADest.WriteBuffer(LBlock.data(), LRead);
  }
}

}  // namespace

// Bytes one vertex takes in the packed stream: 12 for points and directions, 8 for texture
// coordinates, 4 for either colour form. Any other format gives 0, and SetSourceStream then writes
// nothing.
int TAnimationFrameCompression::PackedComponentSize(TVertexFormat AFormat) {
  switch (AFormat) {
    case TVertexFormat::Vertex:
    case TVertexFormat::Normal:
    case TVertexFormat::BiNormal:
    case TVertexFormat::Tangent:
      return 12;
    case TVertexFormat::Color0:
    case TVertexFormat::Color1:
    case TVertexFormat::Color2:
    case TVertexFormat::Color3:
    case TVertexFormat::ColorF0:
    case TVertexFormat::ColorF1:
    case TVertexFormat::ColorF2:
    case TVertexFormat::ColorF3:
      return 4;
    case TVertexFormat::TexCoord0:
    case TVertexFormat::TexCoord1:
    case TVertexFormat::TexCoord2:
    case TVertexFormat::TexCoord3:
      return 8;
  }
  return 0;
}

void TAnimationFrameCompression::SetSourceStream(TVertexFormat AFormat, const TVertexBuffer* ABuffer,
                                                 TMemoryStream& AStream) {
  const int LSize = PackedComponentSize(AFormat);
  // A null buffer, an unsupported format or a buffer with no vertices leaves the stream empty,
  // though it is still rewound.
  if (ABuffer && LSize > 0 && ABuffer->Length() > 0) {
    if (ABuffer->VertexSize() == LSize && ABuffer->HasFormat(AFormat)) {
      // The buffer holds just this component: its bytes are the packed stream.
      AStream.WriteBuffer(ABuffer->Buffer(), int64_t(ABuffer->Size()));
    } else {
      const int LCount = ABuffer->Length();
      // One slot of LSize bytes per vertex; for example 100 vertices of TexCoord0 need 800 bytes.
      std::vector<uint8_t> LPacked(size_t(LCount) * size_t(LSize));
      uint8_t* LOut = LPacked.data();
      const int LOrdinal = int(AFormat);
      for (int I = 0; I < LCount; ++I, LOut += LSize) {
        // Every format from Color0 to ColorF3 is packed as a colour; the remainder by 4 gives the
        // channel that PackedColor reads.
        if (LOrdinal >= int(TVertexFormat::Color0) && LOrdinal <= int(TVertexFormat::ColorF3)) {
          const TAlphaColor LColor = PackedColor(*ABuffer, (LOrdinal - int(TVertexFormat::Color0)) % 4, I);
          std::memcpy(LOut, &LColor, 4);
        } else {
          // Points and texture coordinates are stored as they are packed.
          std::memcpy(LOut, ABuffer->ComponentPtr(AFormat, I), size_t(LSize));
        }
      }
      AStream.WriteBuffer(LPacked.data(), int64_t(LPacked.size()));
    }
  }
  // The stream is rewound so callers read it from the start.
  AStream.SetPosition(0);
}

// Null data or a non-positive size leaves the stream empty but rewound.
void TAnimationFrameCompression::SetSourceStream(const void* AData, int64_t ASize, TMemoryStream& AStream) {
  if (AData && ASize > 0) AStream.WriteBuffer(AData, ASize);
  AStream.SetPosition(0);
}

std::unique_ptr<TMemoryStream> TAnimationFrameCompression::GetSourceStream(TVertexFormat AFormat,
                                                                           const TVertexBuffer* ABuffer) {
  auto LResult = std::make_unique<TMemoryStream>();
  SetSourceStream(AFormat, ABuffer, *LResult);
  return LResult;
}

std::unique_ptr<TMemoryStream> TAnimationFrameCompression::GetSourceStream(const void* AData, int64_t ASize) {
  auto LResult = std::make_unique<TMemoryStream>();
  SetSourceStream(AData, ASize, *LResult);
  return LResult;
}

std::unique_ptr<TMemoryStream> TAnimationFrameCompression::Compress(TVertexFormat AFormat,
                                                                    const TVertexBuffer* ABuffer) {
  std::unique_ptr<TMemoryStream> LPacked = GetSourceStream(AFormat, ABuffer);
  // The packed stream lives only until Compress has read from its memory.
  return Compress(LPacked->Memory(), LPacked->Size());
}

std::unique_ptr<TMemoryStream> TAnimationFrameCompression::Compress(const void* AData, int64_t ASize) {
  auto LResult = std::make_unique<TMemoryStream>();
  {
    // Compresses at the maximum level with a zlib header. The inner scope makes the compression
    // stream go away before the result is returned.
    TZCompressionStream LDeflate(*LResult, zcMax, ZWindowBitsZLib);
    const auto* LData = static_cast<const uint8_t*>(AData);
    // The input is fed in blocks of StreamCopyBlockSize; null data writes nothing but still
    // reaches Finish.
    for (int64_t LDone = 0; LData && LDone < ASize; LDone += StreamCopyBlockSize)
      LDeflate.WriteBuffer(LData + LDone, std::min(StreamCopyBlockSize, ASize - LDone));
    LDeflate.Finish();
  }
  return LResult;
}

std::unique_ptr<TMemoryStream> TAnimationFrameCompression::Decompress(TStream& AStream) {
  auto LResult = std::make_unique<TMemoryStream>();
  {
    // Inflates from AStream's current position. The scope ends before the result is rewound.
    TZDecompressionStream LInflate(AStream, ZWindowBitsZLib);
    CopyInBlocks(LInflate, *LResult);
  }
  LResult->SetPosition(0);
  return LResult;
}

}  // namespace vantrel
