// "VEVA.StringBuilder": accumulates text for the callers that assemble long clauses.
#include <string>

#include "platform/runtime/dispatch.h"
#include "suite/suite_module.h"

namespace orvsuite {

namespace {

// These ids must differ from each other and from orv::kDispIdValue, which the table below gives to
// StringValue to make it the default member.
constexpr orv::DispId kAppend = 1;
constexpr orv::DispId kLength = 2;
constexpr orv::DispId kClear = 3;

// Late-bound members: Append(Text), StringValue (the default member, read), Length, Clear.
class StringBuilder : public orv::Object {
 public:
  std::string type_name() const override { return "StringBuilder"; }
  const orv::MemberTable* members() const override;

  // Adds the text at the end; amortised constant time per appended character.
  void Append(std::string_view text) { text_.append(text); }
  const std::string& StringValue() const { return text_; }
  // Counts the bytes of the std::string, not characters: "é" held as UTF-8 adds 2.
  int32_t Length() const { return static_cast<int32_t>(text_.size()); }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// The cast is unchecked, so it holds only for handlers reached through the table of StringBuilder
// itself.
StringBuilder& Self(orv::Object& o) { return static_cast<StringBuilder&>(o); }

const orv::MemberTable* StringBuilder::members() const {
  // Built on the first call and shared by all instances, so the handlers capture nothing and find
  // their object through Self.
  static const orv::MemberTable table{
      {orv::kDispIdValue,
       "StringValue",
       orv::InvokeKind::PropertyGet,
       {},
       [](orv::Object& self, std::vector<orv::Variant>&) {
         return orv::Variant(Self(self).StringValue());
       }},
      {kAppend,
       "Append",
       orv::InvokeKind::Method,
       {"Text"},
       [](orv::Object& self, std::vector<orv::Variant>& a) {
         // A Variant that already holds a string is appended through the pointer, without making a
         // temporary string; other values go through to_string() first, and its errors leave text_
         // unchanged.
         if (const std::string* s = a[0].get_if<std::string>())
           Self(self).Append(*s);
         else
           Self(self).Append(a[0].to_string());
         return orv::Variant();
       }},
      {kLength,
       "Length",
       orv::InvokeKind::PropertyGet,
       {},
       [](orv::Object& self, std::vector<orv::Variant>&) {
         return orv::Variant(Self(self).Length());
       }},
      {kClear,
       "Clear",
       orv::InvokeKind::Method,
       {},
       [](orv::Object& self, std::vector<orv::Variant>&) {
         // Length is 0 afterwards, and the same object can build another text.
         Self(self).Clear();
         return orv::Variant();
       }},
  };
  return &table;
}

}  // namespace

ORV_SUITE_CLASS(StringBuilder, "VEVA.StringBuilder", "{3C9A7E52-1F4B-4D88-A6E0-7B2D5C1F9E43}");

}  // namespace orvsuite
