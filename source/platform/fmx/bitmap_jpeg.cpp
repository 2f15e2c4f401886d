// JPEG decoding for the bitmap. libjpeg reports errors through a callback that must not
// return; it leaves by longjmp to the step that called the library. Each step below is a
// function of its own that holds nothing with a destructor, so the jump skips no C++
// object; the decoder's state lives in the caller, which frees it however it ends.
#include "platform/fmx/bitmap_jpeg.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/fmx/bitmap.h"

namespace vantrel::bitmap_detail {

namespace {

// Each scan passes over every block of its components, and a valid file may send
// hundreds of scans of a few bytes each (each coefficient refined bit by bit): 700 scans
// of a large picture took 15 seconds. Progressive encoders write about ten scans (six
// for grey, ten for colour in libjpeg's scripts); ten times that is ample.
constexpr int KMaxScans = 100;

struct TJpegDecoder {
  jpeg_decompress_struct Info;
  jpeg_error_mgr Errors;
  jpeg_progress_mgr Progress;
  std::jmp_buf Jump;
  char Reason[JMSG_LENGTH_MAX];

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
// (its coefficients are read as sent).
void RefuseWarnings(j_common_ptr AInfo, int ALevel) {
  if (ALevel >= 0) return;  // trace messages
  switch (AInfo->err->msg_code) {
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

void LimitScans(j_common_ptr AInfo) {
  auto* LInfo = reinterpret_cast<j_decompress_ptr>(AInfo);
  if (LInfo->input_scan_number <= KMaxScans) return;
  std::snprintf(DecoderOf(AInfo).Reason, JMSG_LENGTH_MAX, "more than %d scans", KMaxScans);
  LeaveWithReason(AInfo);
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
  D.Progress.progress_monitor = LimitScans;
  D.Info.progress = &D.Progress;
  jpeg_mem_src(&D.Info, AData, static_cast<unsigned long>(ASize));
  jpeg_read_header(&D.Info, TRUE);
  const bool LInk = D.Info.jpeg_color_space == JCS_CMYK || D.Info.jpeg_color_space == JCS_YCCK;
  D.Info.out_color_space = LInk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_calc_output_dimensions(&D.Info);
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
  uint8_t* LPixels = ATarget(int(D.Info.output_width), int(D.Info.output_height), D.Info.arith_code != FALSE);
  if (!ReadRows(D, LPixels)) FailJpeg(D.Reason);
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
