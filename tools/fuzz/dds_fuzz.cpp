// libFuzzer target: the DDS reader on arbitrary bytes.
#include "image_fuzz_common.h"
#include "lib/formats/imaging_dds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  return vantrel::fuzz::LoadAndExercise<vantrel::TDDSFileFormat>(AData, ASize);
}
