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

#include "platform/rtl/containers.h"
#include "platform/rtl/value.h"

namespace vantrel {

class TJSONArray;
class TJSONObject;
class TJSONValue;
class TVx_XmlElement;

// The JSON form the engine's maps share: {"Values": [{"Key": name, "Value": value}, ...]}.
// A new such object with an empty "Values" array, which AValues is set to.
std::unique_ptr<TJSONObject> NewKeyValuesJSON(TJSONArray*& AValues);
void AddKeyValueJSON(TJSONArray& AValues, const std::string& AKey, std::unique_ptr<TJSONValue> AValue);
// Calls AVisit for each element of "Values" that is an object with a string "Key"
// and a "Value"; other elements are skipped. Nothing happens without an object or
// without a "Values" array.
void ForEachKeyValueJSON(const TJSONObject* AData,
                         const std::function<void(const std::string& AKey, const TJSONValue& AValue)>& AVisit);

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

// The XML form of a map inside the components' files: a "params" element (made in
// AParent only when the map has entries; returned, or null) holding one "param"
// element per entry, its "name" attribute and the value as its text. A value whose
// text would read back as another type (text that looks like a number or is empty, a
// whole Double, a Single, a 64-bit integer that fits 32 bits, a record) names its type
// in a "type" attribute: "string", "int64", "double", "single" or the record's name.
TVx_XmlElement* ParametersToXml(const TVantrelParametersMap& AParameters, TVx_XmlElement* AParent);
// Adds the "param" children of a "params" element, typed by their "type" attribute or
// else by the document's typing rule. A text that does not read as its declared type,
// or an unknown type, raises EConvertError naming the parameter.
void ParametersFromXml(TVx_XmlElement* ANode, TVantrelParametersMap& AParameters);

}  // namespace vantrel
