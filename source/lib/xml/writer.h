// The text side of the engine's XML library: the node tree writes itself into a
// TVx_StreamWriter, which keeps the indentation of beautified output and finally
// puts the whole document as UTF-8 (without a byte-order mark) into a stream.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/strings.h"

namespace vantrel {

class TStream;

// How a text is escaped on its way into the document, so that whatever a node holds
// comes back unchanged from the reader.
enum class TVx_Escape : uint8_t {
  None,       // markup the caller built
  Text,       // element text: & < >, NUL, U+FFFF and the blanks at either end
  Attribute,  // attribute values: & < > " ' and line breaks and tabs
  Data,       // character data sections: "]]>" is split over two sections
  Comment,    // comments: "--" and a closing "-" are kept apart
};

class TVx_StreamWriter : public TStringBuilder {
 public:
  // The stream is not owned. Without pBeautify no line breaks or tabs are written.
  TVx_StreamWriter(TStream* pStream, bool pBeautify);

  bool beautified() const { return fBeautified; }
  void setBeautified(bool pValue) { fBeautified = pValue; }

  // Appends pData, preceded by the current indentation when pIndent is set.
  void write(std::string_view pData, bool pIndent = false) {
    if (pIndent) Append(fIndent);
    Append(pData);
  }
  void write(char pChar) { Append(pChar); }
  // Appends pData escaped for its place in the document. False when pData is not valid
  // UTF-8 (the reader would read U+FFFD for its bad bytes): the text is not written
  // whole, and the caller refuses to store it.
  [[nodiscard]] bool write(std::string_view pData, TVx_Escape pEscape);
  void crlf() { Append("\r\n"); }
  void indent();
  void outdent();
  // Puts the whole text as UTF-8 into the stream from its position 0 and cuts the
  // stream behind it, so a shorter document never leaves old bytes at its end. The
  // text is kept: a second flush writes it again.
  void flush();

 private:
  bool fBeautified;
  std::string fIndent;
  TStream* fStream;
};

}  // namespace vantrel
