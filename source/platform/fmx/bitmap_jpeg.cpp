// JPEG decoding for the bitmap. libjpeg reports errors through a callback that must not
// return; it leaves by longjmp to the step that called the library. Each step below is a
// function of its own that holds nothing with a destructor, so the jump skips no C++
// object; the decoder's state lives in the caller, which frees it however it ends.
#include "platform/fmx/bitmap_jpeg.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/fmx/bitmap.h"

namespace vantrel::bitmap_detail {

namespace {

// Each scan passes over every block of its components, and a scan may take a few bytes
// (an arithmetic-coded one none at all: the rest reads as zeros), so a small file could
// make the decoder pass over a large picture again and again. The blocks decoded over all
// scans are bounded by what the picture and its data justify: sixteen passes over the
// whole picture (libjpeg's progressive scripts make five or six) and 2048 blocks a byte of
// the file beyond them, up to 64 M blocks (a few seconds of decoding), as bytes that hold
// nothing (comments, padding after the end) count too. A valid picture refined bit by bit
// in 694 scans of 1024 x 1024 decodes about 440 blocks a byte, 11 M blocks in all.
constexpr uint64_t KPassesPerPicture = 16, KBlocksPerByte = 2048, KMostBlocksForBytes = uint64_t(64) << 20;

struct TJpegDecoder {
  jpeg_decompress_struct Info;
  jpeg_error_mgr Errors;
  jpeg_progress_mgr Progress;
  std::jmp_buf Jump;
  char Reason[JMSG_LENGTH_MAX];
  uint64_t Budget = 0;  // the blocks all scans may pass over
  uint64_t Blocks = 0;  // the blocks of the scans begun so far
  size_t Size = 0;      // of the file
  int CountedScan = 0;
  unsigned ScannedComponents = 0;  // a bit for each component some scan held
  bool EndMissing = false;         // the data ended before the end marker
  bool WholePicture = false;       // every scan's data was there, every row decoded

  TJpegDecoder() {
    std::memset(&Info, 0, sizeof Info);
    Reason[0] = 0;
  }
  ~TJpegDecoder() { jpeg_destroy_decompress(&Info); }
  TJpegDecoder(const TJpegDecoder&) = delete;
  TJpegDecoder& operator=(const TJpegDecoder&) = delete;
};

TJpegDecoder& DecoderOf(j_common_ptr AInfo) { return *static_cast<TJpegDecoder*>(AInfo->client_data); }

[[noreturn]] void LeaveWithReason(j_common_ptr AInfo) {
  TJpegDecoder& D = DecoderOf(AInfo);
  if (!D.Reason[0]) AInfo->err->format_message(AInfo, D.Reason);
  std::longjmp(D.Jump, 1);
}

// Warnings mean lost or made-up pixels (a cut-off file, a corrupt segment the decoder
// skipped): the picture is refused. Only those that lose nothing pass, among them a
// sequential scan whose band is given as other than the whole block (some cameras write
// one; it is read as the whole block) and a progressive scan sent again or out of order
// (its coefficients are read as sent). Data that ends before the end marker is judged
// when the rows are decoded: a file that lacks only the marker is whole (see ReadRows);
// one cut inside a scan meets a scan's missing data too, which is refused.
void RefuseWarnings(j_common_ptr AInfo, int ALevel) {
  if (ALevel >= 0) return;  // trace messages
  switch (AInfo->err->msg_code) {
    case JWRN_JPEG_EOF: {
      TJpegDecoder& D = DecoderOf(AInfo);
      if (!D.Reason[0]) AInfo->err->format_message(AInfo, D.Reason);
      D.EndMissing = true;
      return;
    }
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_BOGUS_ICC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      return;
    default:
      LeaveWithReason(AInfo);
  }
}

void NoOutput(j_common_ptr) {}

uint64_t BlocksOf(const jpeg_component_info& AComponent) {
  return uint64_t(AComponent.width_in_blocks) * AComponent.height_in_blocks;
}

// Whether scans passing over ABlocks exceed the budget; if so, the reason says it.
bool OverBudget(TJpegDecoder& D, uint64_t ABlocks) {
  if (ABlocks <= D.Budget) return false;
  std::snprintf(D.Reason, JMSG_LENGTH_MAX,
                "scans passing over %llu blocks, more than the %llu a picture of %ux%u pixels in %llu bytes may take",
                static_cast<unsigned long long>(ABlocks), static_cast<unsigned long long>(D.Budget),
                D.Info.image_width, D.Info.image_height, static_cast<unsigned long long>(D.Size));
  return true;
}

// The blocks the scans of the whole file pass over, from their headers, before any is
// decoded. Markers are found as the decoder finds them: a segment is skipped by its
// length, entropy-coded data up to the next marker other than a restart, and stray bytes
// between segments are passed over.
uint64_t BlocksOfAllScans(const jpeg_decompress_struct& AInfo, const uint8_t* AData, size_t ASize) {
  uint64_t R = 0;
  size_t I = 2;
  while (I + 1 < ASize) {
    if (AData[I] != 0xFF || AData[I + 1] == 0xFF) {
      ++I;
      continue;
    }
    const uint8_t LMarker = AData[I + 1];
    I += 2;
    if (LMarker == 0xD9) break;  // the end of the picture
    if (LMarker == 0x00 || LMarker == 0x01 || (LMarker >= 0xD0 && LMarker <= 0xD8)) continue;  // no length
    if (I + 2 > ASize) break;
    const size_t LEnd = std::min(ASize, I + (size_t(AData[I]) << 8 | AData[I + 1]));
    if (LMarker == 0xDA && I + 2 < LEnd) {
      const size_t LIdsEnd = std::min(LEnd, I + 3 + 2 * size_t(AData[I + 2]));
      for (size_t P = I + 3; P < LIdsEnd; P += 2)
        for (int C = 0; C < AInfo.num_components; ++C)
          if (AInfo.comp_info[C].component_id == AData[P]) R += BlocksOf(AInfo.comp_info[C]);
      I = LEnd;
      while (I + 1 < ASize && !(AData[I] == 0xFF && AData[I + 1] != 0 && (AData[I + 1] & 0xF8) != 0xD0)) ++I;
      continue;
    }
    I = LEnd;
  }
  return R;
}

// Counts the blocks of each scan as the decoder begins it, against the budget (whatever
// the headers above missed, the decoder still stops).
void LimitWork(j_common_ptr AInfo) {
  auto* LInfo = reinterpret_cast<j_decompress_ptr>(AInfo);
  TJpegDecoder& D = DecoderOf(AInfo);
  if (LInfo->input_scan_number == D.CountedScan) return;
  D.CountedScan = LInfo->input_scan_number;
  for (int I = 0; I < LInfo->comps_in_scan; ++I) {
    D.Blocks += BlocksOf(*LInfo->cur_comp_info[I]);
    D.ScannedComponents |= 1u << LInfo->cur_comp_info[I]->component_index;
  }
  if (OverBudget(D, D.Blocks)) LeaveWithReason(AInfo);
}

// Reads the headers and chooses the output: BGRA, or CMYK turned into it afterwards.
bool ReadHeader(TJpegDecoder& D, const uint8_t* AData, size_t ASize) {
  D.Info.err = jpeg_std_error(&D.Errors);
  D.Errors.error_exit = [](j_common_ptr AInfo) { LeaveWithReason(AInfo); };
  D.Errors.emit_message = RefuseWarnings;
  D.Errors.output_message = NoOutput;
  D.Info.client_data = &D;
  if (setjmp(D.Jump)) return false;
  jpeg_create_decompress(&D.Info);
  D.Info.client_data = &D;
  jpeg_mem_src(&D.Info, AData, static_cast<unsigned long>(ASize));
  jpeg_read_header(&D.Info, TRUE);
  const bool LInk = D.Info.jpeg_color_space == JCS_CMYK || D.Info.jpeg_color_space == JCS_YCCK;
  D.Info.out_color_space = LInk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_calc_output_dimensions(&D.Info);
  return true;
}

// Whether the scans read so far hold the whole picture: Huffman-coded data (a scan cut
// short misses bits, which is refused, where arithmetic-coded data reads on as zeros),
// every component in some scan and, in a progressive file, every coefficient of every
// component refined to its last bit (a file cut between scans lacks some).
bool WholeData(const jpeg_decompress_struct& AInfo, unsigned AScannedComponents) {
  if (AInfo.arith_code) return false;
  if (AScannedComponents != (1u << AInfo.num_components) - 1) return false;
  if (!AInfo.progressive_mode) return true;
  if (!AInfo.coef_bits) return false;
  for (int C = 0; C < AInfo.num_components; ++C)
    for (int K = 0; K < DCTSIZE2; ++K)
      if (AInfo.coef_bits[C][K] != 0) return false;
  return true;
}

bool ReadRows(TJpegDecoder& D, uint8_t* APixels) {
  if (setjmp(D.Jump)) return false;
  jpeg_start_decompress(&D.Info);
  const size_t LRowBytes = size_t(D.Info.output_width) * 4;
  while (D.Info.output_scanline < D.Info.output_height) {
    JSAMPROW LRow = APixels + size_t(D.Info.output_scanline) * LRowBytes;
    jpeg_read_scanlines(&D.Info, &LRow, 1);
  }
  D.WholePicture = WholeData(D.Info, D.ScannedComponents);
  jpeg_finish_decompress(&D.Info);
  return true;
}

[[noreturn]] void FailJpeg(const char* AReason) {
  throw EBitmapLoadingFailed(Format(SBitmapLoadingFailedNamed, "JPEG: " + std::string(AReason)));
}

// x * y / 255, rounded.
uint8_t Scaled(uint8_t X, uint8_t Y) {
  const unsigned T = unsigned(X) * Y + 128;
  return uint8_t((T + (T >> 8)) >> 8);
}

}  // namespace

bool IsJpegData(const uint8_t* AData, size_t ASize) { return ASize >= 2 && AData[0] == 0xFF && AData[1] == 0xD8; }

void DecodeJpeg(const uint8_t* AData, size_t ASize,
                const std::function<uint8_t*(int AWidth, int AHeight, bool AArithmetic)>& ATarget) {
  TJpegDecoder D;
  if (!ReadHeader(D, AData, ASize)) FailJpeg(D.Reason);
  uint64_t LPicture = 0;
  for (int C = 0; C < D.Info.num_components; ++C) LPicture += BlocksOf(D.Info.comp_info[C]);
  D.Size = ASize;
  D.Budget = KPassesPerPicture * LPicture + std::min<uint64_t>(KBlocksPerByte * ASize, KMostBlocksForBytes);
  if (OverBudget(D, BlocksOfAllScans(D.Info, AData, ASize))) FailJpeg(D.Reason);
  D.Progress.progress_monitor = LimitWork;
  D.Info.progress = &D.Progress;
  // Only sequential arithmetic-coded data packs a whole picture into a few bytes (125
  // for 8192 x 8192 of grey); an encoder's progressive data grows with the blocks, as
  // Huffman-coded data does (200 KB for 8192 x 8192 of one colour).
  const bool LDataBound = !D.Info.arith_code || D.Info.progressive_mode;
  uint8_t* LPixels = ATarget(int(D.Info.output_width), int(D.Info.output_height), LDataBound);
  if (!ReadRows(D, LPixels)) FailJpeg(D.Reason);
  // A file that lacks only its end marker is read, as viewers do.
  if (D.EndMissing && !D.WholePicture) FailJpeg(D.Reason);
  if (D.Info.out_color_space != JCS_CMYK) return;
  // Ink as Adobe's files store it (inverted): each colour is its ink times the black.
  const size_t LCount = size_t(D.Info.output_width) * D.Info.output_height;
  for (uint8_t *P = LPixels, *LEnd = LPixels + 4 * LCount; P < LEnd; P += 4) {
    const uint8_t C = P[0], M = P[1], Y = P[2], K = P[3];
    P[0] = Scaled(Y, K);
    P[1] = Scaled(M, K);
    P[2] = Scaled(C, K);
    P[3] = 255;
  }
}

}  // namespace vantrel::bitmap_detail
