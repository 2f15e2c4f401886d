// Typed parameter maps: free-form game data (a name and a typed value) that dialogue
// characters, items and events and inventory items carry. The components stream a
// map as JSON inside their stored properties; ToJSON/FromJSON fix that form.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fmx/types.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/value.h"

namespace vantrel {

class TFiler;
class TJSONArray;
class TJSONObject;
class TJSONValue;
class TVx_XmlElement;

// A position as the components' files write it: X ";" Y with en-US numbers. Reading
// takes exactly two pieces (one that does not read is 0); anything else is (0, 0).
std::string PointToText(const TPointF& APoint);
TPointF PointFromText(std::string_view AText);

// The JSON form the engine's maps share: {"Values": [{"Key": name, "Value": value}, ...]}.
// A new such object with an empty "Values" array, which AValues is set to.
std::unique_ptr<TJSONObject> NewKeyValuesJSON(TJSONArray*& AValues);
void AddKeyValueJSON(TJSONArray& AValues, const std::string& AKey, std::unique_ptr<TJSONValue> AValue);
// Calls AVisit for each element of "Values" that is an object with a string "Key"
// and a "Value"; other elements are skipped. Nothing happens without an object or
// without a "Values" array.
void ForEachKeyValueJSON(const TJSONObject* AData,
                         const std::function<void(const std::string& AKey, const TJSONValue& AValue)>& AVisit);

// A map as a form-stream property of its own: written always as its JSON text
// (AWrite); read by parsing the text and handing the object to ARead. Text that is no
// JSON object hands null (the map empties), or with AStrict raises EInvalidCast.
void DefineJSONProperty(TFiler& AFiler, const std::string& AName, std::function<std::unique_ptr<TJSONObject>()> AWrite,
                        std::function<void(const TJSONObject*)> ARead, bool AStrict = false);

// The value records a parameter can hold besides plain values, as their type name
// and their numbers in a fixed order ("TPoint" X, Y; "TMatrix" row by row; ...):
// TPoint, TPointF, TPoint3D, TVector3D, TQuaternion3D, TMatrix, TMatrix3D, TAlphaColorF.
// False for any other value.
bool ParameterRecordToNumbers(const TValue& AValue, std::string& AClass, std::vector<double>& ANumbers);
// The record of that type name from its numbers (missing ones are 0; TPoint rounds
// halves to the even neighbour); the empty value for an unknown name.
TValue ParameterRecordFromNumbers(std::string_view AClass, const std::vector<double>& ANumbers);

class TVantrelParametersMap : public TDictionary<std::string, TValue> {
 public:
  TVantrelParametersMap() = default;
  TVantrelParametersMap(const TVantrelParametersMap&) = delete;
  TVantrelParametersMap& operator=(const TVantrelParametersMap&) = delete;
  virtual ~TVantrelParametersMap() = default;

  // Becomes a copy of ASource (empty when null; a copy of itself changes nothing).
  virtual void Assign(const TVantrelParametersMap* ASource);

  // {"Values": [{"Key": name, "Value": value}, ...]} in the map's order: integers
  // (all 64 bits), texts, Booleans, other enumerations as their ordinal, floats in
  // the 15-digit general form, the records above as {"Class", "FloatArrayValue"},
  // null for everything else. The caller owns the object.
  std::unique_ptr<TJSONObject> ToJSON() const;
  // Replaces the content by such an object. Numbers with a fraction or an exponent
  // become Doubles, other numbers 32-bit Integers (64-bit ones when they do not fit);
  // a record array holding something else than numbers raises EInvalidCast and
  // leaves the entries read so far.
  void FromJSON(const TJSONObject* AData);

  std::recursive_mutex& Lock() const { return FLock; }

 private:
  mutable std::recursive_mutex FLock;
};

// A typed value as the text of an element, as the components' files hold parameters
// and data: the typing rule's text, and a "type" attribute when that text would read
// back as another type (text that looks like a number or is empty, a whole Double, a
// Single, a 64-bit integer that fits 32 bits, a record): "string", "int64", "double",
// "single" or the record's name. Objects and the empty value give an empty element.
void TypedValueToXml(const TValue& AValue, TVx_XmlElement* ANode);
// The value of such an element: by its "type" attribute, else by the typing rule. A
// text that does not read as its declared type, or an unknown type, raises
// EConvertError naming AName.
TValue TypedValueFromXml(const TVx_XmlElement* ANode, const std::string& AName);

// The XML form of a map inside the components' files: one "param" element per entry
// in AParams, the key in the attribute AKeyAttribute and the value as above.
void ParametersToXml(const TVantrelParametersMap& AParameters, TVx_XmlElement* AParams,
                     std::string_view AKeyAttribute = "name");
// Adds the "param" children of AParams (a later duplicate replaces an earlier one);
// those without the key attribute are skipped.
void ParametersFromXml(const TVx_XmlElement* AParams, TVantrelParametersMap& AParameters,
                       std::string_view AKeyAttribute = "name");

}  // namespace vantrel
