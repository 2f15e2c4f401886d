// JSON text helpers of the ".v3d" writer: a token writer that collects its text in a
// string, a token reader that replays a JSON object tree, and the indented form of an
// object built from the two.
#pragma once

#include <string>

#include "platform/rtl/json.h"
#include "platform/rtl/json_tokens.h"
#include "platform/rtl/streams.h"

namespace vantrel {

// A JSON text writer whose output collects in a string.
class TJsonStringWriter : public TJsonTextWriter {
 public:
  TJsonStringWriter() = default;
  std::string ToString() const { return Text(); }
};

namespace detail {
// Holds the object's text for the reader; a base so that it exists before the reader.
struct TJsonStreamReaderSource {
  explicit TJsonStreamReaderSource(const TJSONObject& AJsonObject);
  TBytesStream FSourceStream;
};
}  // namespace detail

// A JSON text reader over the JSON text of an object, so that an object tree can be
// replayed as a token stream.
class TJsonStreamReader : private detail::TJsonStreamReaderSource, public TJsonTextReader {
 public:
  explicit TJsonStreamReader(const TJSONObject& AJsonObject);
};

// The JSON text of AJsonObject, indented by four spaces per level.
std::string FormatJsonIndented(const TJSONObject& AJsonObject);

}  // namespace vantrel
