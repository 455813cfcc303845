// Automation variant: the one value type that crosses every late-bound call.
//
// Conversions follow the automation platform's ordinary rules:
//  - text to number: leading/trailing blanks allowed, "." is the decimal separator;
//    text that is not a number raises 13 (type mismatch), a value out of range 6 (overflow);
//  - to an integer type: halves round to even (2.5 -> 2, 3.5 -> 4);
//  - to Boolean: non-zero numbers are True; the texts "True"/"False" in any case; other
//    texts go through the number rule;
//  - Boolean to number: True is -1, False is 0; Boolean to text: "True" / "False";
//  - number to text: shortest form with up to 15 significant digits, "." separator;
//  - date to text: ISO "yyyy-mm-dd", followed by " HH:MM:SS" unless the time is midnight;
//  - Empty converts to 0, "" or False; Null in a conversion that needs a value raises 94;
//  - an object converts through its default member (dispatch id 0); none raises 13.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orv {

class Object;
// Objects are reference counted; an empty ObjectRef is the automation "Nothing".
using ObjectRef = std::shared_ptr<Object>;

// Type codes, numbered as the automation platform numbers them.
enum class VarType : uint16_t {
  Empty = 0,
  Null = 1,
  I2 = 2,
  I4 = 3,
  R4 = 4,
  R8 = 5,
  Currency = 6,
  Date = 7,
  String = 8,
  Object = 9,
  Error = 10,  // only as the missing-argument marker
  Bool = 11,
  UI1 = 17,
  ByteArray = 0x2011,  // array of UI1
};

// 64-bit fixed point with four decimals: value = scaled / 10000.
struct Currency {
  int64_t scaled = 0;
  static Currency FromDouble(double v);  // rounds half to even at the 4th decimal; 6 on overflow
  double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
  bool operator==(const Currency&) const = default;
};

// Automation date: days since 1899-12-30, the fraction is the time of day.
struct Date {
  double serial = 0;
  // Builds the date of calendar parts; months and days out of range roll over. Does not
  // check the calendar's range (conversions do).
  static Date FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  // Breaks the date into its calendar parts (proleptic Gregorian). Raises 6 when the date
  // lies outside the calendar (before 100-01-01 or after 9999-12-31 23:59:59, or NaN).
  void ToParts(int& year, int& month, int& day, int& hour, int& minute, int& second) const;
  bool operator==(const Date&) const = default;
};

class Variant {
 public:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  struct MissingTag {
    bool operator==(const MissingTag&) const = default;
  };
  using Bytes = std::vector<uint8_t>;

  Variant() = default;  // Empty
  Variant(int16_t v) : v_(v) {}
  Variant(int32_t v) : v_(v) {}
  Variant(float v) : v_(v) {}
  Variant(double v) : v_(v) {}
  Variant(Currency v) : v_(v) {}
  Variant(Date v) : v_(v) {}
  Variant(std::string v) : v_(std::move(v)) {}
  Variant(std::string_view v) : v_(std::string(v)) {}
  Variant(const char* v) : v_(std::string(v)) {}
  Variant(bool v) : v_(v) {}
  Variant(uint8_t v) : v_(v) {}
  Variant(Bytes v) : v_(std::move(v)) {}
  Variant(ObjectRef v) : v_(std::move(v)) {}
  template <class T>
  requires std::is_base_of_v<Object, T> Variant(std::shared_ptr<T> v)
      : v_(ObjectRef(std::move(v))) {}

  static Variant Null() { return Variant(NullTag{}); }
  static Variant Missing() { return Variant(MissingTag{}); }

  VarType type() const;
  bool is_empty() const { return v_.index() == 0; }
  bool is_null() const { return std::holds_alternative<NullTag>(v_); }
  bool is_missing() const { return std::holds_alternative<MissingTag>(v_); }
  bool is_object() const { return std::holds_alternative<ObjectRef>(v_); }
  bool is_string() const { return std::holds_alternative<std::string>(v_); }
  bool is_numeric()
      const;  // I2, I4, R4, R8, Currency, UI1, Bool (as the platform's IsNumeric on values)

  // Exact access without conversion; nullptr when the variant holds another type.
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&v_);
  }

  // Conversions with the platform's rules (see the file comment). They raise ComError.
  int16_t to_i2() const;
  int32_t to_i4() const;
  uint8_t to_ui1() const;
  float to_r4() const;
  double to_r8() const;
  Currency to_currency() const;
  bool to_bool() const;
  std::string to_string() const;
  Date to_date() const;
  Bytes to_bytes() const;  // byte array as is; a text gives its UTF-8 bytes
  // The object held; Empty/Nothing gives an empty ObjectRef; any other type raises 13.
  ObjectRef to_object() const;

  // Same type and same value (objects: same identity). Not the platform's "=" operator.
  bool operator==(const Variant& other) const { return v_ == other.v_; }

 private:
  explicit Variant(NullTag t) : v_(t) {}
  explicit Variant(MissingTag t) : v_(t) {}

  std::variant<std::monostate, NullTag, MissingTag, int16_t, int32_t, float, double, Currency, Date,
               std::string, bool, uint8_t, Bytes, ObjectRef>
      v_;
};

// Converts a variant to the given type in the manner of VariantChangeType. Converting to
// Empty gives Empty; to Null is allowed only from Null/Empty (13 otherwise); to Object
// gives the object itself (13 for anything else but Empty).
Variant ChangeType(const Variant& v, VarType type);

// Parses a text as a number with the platform's rules; raises 13 when it is not one.
double ParseNumber(std::string_view text);
// Formats a double in the shortest form (up to 15 significant digits, "." separator).
std::string FormatNumber(double v);
// Formats a date as ISO "yyyy-mm-dd" plus " HH:MM:SS" unless midnight.
// Raises 6 for a date outside the calendar.
std::string FormatDate(Date d);
// Parses ISO-like date texts ("yyyy-mm-dd", "yyyy/mm/dd", optional " HH:MM[:SS[.fff]]",
// or a "T" between date and time); raises 13 when the text is no date, 6 when it is a date
// before the year 100.
Date ParseDate(std::string_view text);

// Platform-style comparison for "=" between a variant and a number: the variant is
// converted to a number (13 when it cannot be, 94 for Null).
bool EqualsNumber(const Variant& v, double number);

// Name of the variant's type as the platform's TypeName reports it ("Long", "String",
// "Empty", "Null", ...); for objects, the object's own type name.
std::string TypeName(const Variant& v);

}  // namespace orv
