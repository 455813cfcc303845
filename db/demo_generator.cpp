// The deterministic demo-data generator.
//
// Everything random comes from two small SplitMix64 streams seeded from the options'
// seed: one for GUIDs, one for every other value. Amounts are computed in integer cents
// and written as currency units, so that the same options give the same rows, byte for
// byte, on every machine.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "db/demo_build.h"
#include "platform/runtime/error.h"

namespace orv::demo::detail {
namespace {

using K = ColumnKind;

// ----------------------------------------------------------------------------------
// Random numbers, dates, texts
// ----------------------------------------------------------------------------------

class Rng {
 public:
  // The seed is the whole state, so two Rng objects with the same seed give the same sequence on
  // any machine.
  explicit Rng(uint64_t seed) : state_(seed) {}
  // One SplitMix64 step: the state moves on by a fixed odd constant, and the shifts and
  // multiplications mix a copy of it into the result. The arithmetic is unsigned 64-bit and wraps
  // by definition. Changing a constant or a shift changes every generated row.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in lo..hi, both included (hi >= lo).
  int64_t Between(int64_t lo, int64_t hi) {
    // Adding 1 makes hi reachable: Between(1, 10) has span 10, so the remainder 0..9 lands on
    // 1..10. If hi were below lo by one, span would be 0 and the remainder undefined, hence the
    // precondition. Each call takes exactly one number from the stream.
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    return lo + static_cast<int64_t>(Next() % span);
  }
  // True for p of the 100 possible draws: Percent(6) holds for 0..5. The draw is made even when p
  // is 0 or 100, so changing a percentage does not by itself shift the numbers drawn later.
  bool Percent(int p) { return Between(0, 99) < p; }
  template <class T, size_t N>
  const T& Pick(const std::array<T, N>& items) {
    // N must be at least 1, because N - 1 is unsigned and would wrap for an empty array. The
    // result refers into the caller's array and lives as long as that does.
    return items[static_cast<size_t>(Between(0, N - 1))];
  }

 private:
  // Advanced by each draw, so adding, removing or reordering a draw changes all later values of
  // the same stream.
  uint64_t state_;
};

// Builds the text form of ColumnKind::kGuid (upper case, no braces) from two draws. The text has
// 32 digits and 4 hyphens, 36 characters, so it fits the buffer with its terminator.
std::string Guid(Rng& rng) {
  // Clears the top four bits of the third group and sets them to 4, the version digit of a random
  // GUID.
  const uint64_t hi = (rng.Next() & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
  // Forces the two highest bits to 10, the standard GUID variant, so the fourth group begins with
  // 8, 9, A or B.
  const uint64_t lo = (rng.Next() & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return buf;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The calculation lets years begin in March, which puts the leap day at the very end of a year.
  // January and February therefore belong to the year before: 1970-01-01 is counted in 1969.
  y -= m <= 2;
  // An era is 400 years, always 146097 days. The correction by 399 makes the division round down
  // for negative years as well, which keeps yoe in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year. Month lengths from March repeat in groups of five months with 153
  // days, which the integer division reproduces. For 1 January the month counts as 10, giving
  // (1530 + 2) / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Shifts the count so that 1970-01-01 becomes day 0: with era 4 and doe 135080 the sum is 584388
  // + 135080 = 719468, exactly what is subtracted.
  return era * 146097 + doe - 719468;
}

// The exact inverse of DaysFromCivil, undoing its steps in reverse order. MakePeriods and
// MakePeople keep dates as day numbers, so this is needed only where a date is turned into text or
// into its parts.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // A plain doe / 365 would run ahead because of the leap days, so they are taken out first. For
  // day 0, doe is 135080 and (135080 - 92 + 3 - 0) / 365 gives year 369 of the era.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March as 0..11. For day 306 of the year this is (1530 + 2) / 153 = 10,
  // which the lines below turn into January; the year is then raised by one because January and
  // February were counted in the year before.
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Writes midnight of the day in the form that kDate columns hold. The limits in CheckDemoOptions
// keep years at four digits, so texts of different dates also sort in date order.
std::string DateText(int64_t days) {
  int y, m, d;
  CivilFromDays(days, y, m, d);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d 00:00:00", y, m, d);
  return buf;
}

// Pads with zeros to at least width digits and does not cut longer numbers: Digits(7, 4) is
// "0007", Digits(12345, 4) is "12345". Entity and employee numbers therefore stay distinct beyond
// 9999 but become longer.
std::string Digits(int64_t value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
  return buf;
}

// a * b / c rounded half up, for non-negative a and b and positive c.
int64_t MulDivRound(int64_t a, int64_t b, int64_t c) { return (a * b + c / 2) / c; }

// The one place where cents become currency units, for example 123456 to 1234.56. Sums and
// rounding have to be finished in integers before this call, or the last cent could depend on
// floating-point arithmetic.
Variant Money(int64_t cents) { return Variant(static_cast<double>(cents) / 100.0); }
// Narrows to 32 bits, as kInteger columns are bound. The values passed here are ids, years, flags
// and sizes; the largest is 2147483647 in kDataTypes, which just fits.
Variant Int(int64_t v) { return Variant(static_cast<int32_t>(v)); }
Variant Text(std::string s) { return Variant(std::move(s)); }
Variant Null() { return Variant::Null(); }

// One table being written.
class Out {
 public:
  // Defining the table in the constructor guarantees that it is known to the sink before its first
  // row. The order in which Out objects are declared is thus the order of the DefineTable calls.
  Out(RowSink& sink, std::string_view table, std::vector<Column> columns)
      : sink_(sink), handle_(sink.DefineTable(table, columns)) {}
  // The values must match the column list given to the constructor in number and order; SqliteSink
  // refuses a row of another length, but two swapped values of one row would go unnoticed.
  void Row(const std::vector<Variant>& values) { sink_.Insert(handle_, values); }
  // Has to be called explicitly after the last row, since there is no destructor that does it. In
  // SqliteSink this call reports the final row count and runs the after_table hook.
  void End() { sink_.EndTable(handle_); }

 private:
  RowSink& sink_;
  int handle_;
};

// ----------------------------------------------------------------------------------
// Fixed data of the demo company
// ----------------------------------------------------------------------------------

constexpr int kEmployeeClass = 1;  // payroll item class of employees (master t_PA_Emp)
// These ids are written to t_PA_ItemClass and repeated as FItemClassID in the items, property
// descriptions and filters, so both sides must use the constants.
constexpr int kDepartmentClass = 2;
constexpr int kBankClass = 81;
constexpr int kTaxClass = 88;
// Departments (1..14), banks (101..103), employee item groups (201..203) and employees share the
// FItemID range of t_PA_Item. Starting the employees at 1001 keeps them apart from the others
// however many are generated.
constexpr int kFirstEmployeeID = 1001;

// The tree is coded in the numbers alone; parent, level and detail flag are derived from them in
// WritePayrollItems. The position in kDepartments plus 1 is the FItemID, so inserting an entry
// shifts the ids that WriteRightsAndFilters writes out, such as 11 for department 05.
struct Department {
  const char* number;
  const char* name;
  const char* memory_code;
  int cost_center;  // index into kCostCenters
};
// In tree order: a child follows its parent; a number's last part follows the last ".".
constexpr std::array<Department, 14> kDepartments = {{
    {"01", "总经理办公室", "ZJBGS", 0},
    {"02", "财务部", "CWB", 3},
    {"02.01", "会计科", "KJK", 3},
    {"02.02", "出纳科", "CNK", 3},
    {"03", "人力资源部", "RLZYB", 0},
    {"04", "生产部", "SCB", 1},
    {"04.01", "一车间", "YCJ", 1},
    {"04.02", "二车间", "ECJ", 1},
    {"04.02.01", "装配班", "ZPB", 1},
    {"04.02.02", "质检班", "ZJB", 1},
    {"05", "销售部", "XSB", 2},
    {"05.01", "华东销售区", "HDXSQ", 2},
    {"05.02", "华南销售区", "HNXSQ", 2},
    {"06", "信息技术部", "XXJSB", 0},
}};

// Only the position links a department to its cost center; the GUID that the other tables refer to
// is drawn in WriteHrBase and stored under the same index.
struct CostCenter {
  const char* number;
  const char* name;
  const char* name_cht;
  const char* name_en;
};
constexpr std::array<CostCenter, 4> kCostCenters = {{
    {"CC01", "管理中心", "管理中心", "Administration"},
    {"CC02", "生产中心", "生產中心", "Production"},
    {"CC03", "销售中心", "銷售中心", "Sales"},
    {"CC04", "财务中心", "財務中心", "Finance"},
}};

// The id is the FItemID in both t_PA_Item and t_PA_Bank. A Person keeps the index into kBanks
// instead, which must be translated through this field before it is written.
struct Bank {
  int id;
  const char* number;
  const char* name;
  const char* code;
  const char* address;
};
constexpr std::array<Bank, 3> kBanks = {{
    {101, "01", "中国工商银行", "ICBC", "上海市浦东新区银城中路8号"},
    {102, "02", "中国建设银行", "CCB", "上海市浦东新区陆家嘴环路900号"},
    {103, "03", "招商银行", "CMB", "上海市浦东新区陆家嘴环路1088号"},
}};

// Employee groups (t_PA_ItemRef type 90) and the employee item groups of class 1.
constexpr std::array<const char*, 3> kEmpGroups = {"正式员工", "合同工", "临时工"};
struct EmpItemGroup {
  int id;
  const char* number;
  const char* name;
};
// WritePayrollItems picks from these by fixed index according to the department number, so their
// order matters. This grouping is independent of kEmpGroups, which is drawn at random per
// employee.
constexpr std::array<EmpItemGroup, 3> kEmpItemGroups = {{
    {201, "01", "管理人员"},
    {202, "02", "生产人员"},
    {203, "03", "销售人员"},
}};

// A rate of 800 means 8 percent: on a base of 1000000 cents it gives 1000000 * 800 / 10000 = 80000
// cents. hr_ins_item receives the same rate as the percentage 8.0.
struct InsItem {
  const char* name;
  int rate_bp;  // contribution rate in hundredths of a percent of the base
  bool personal;
};
// Only the first item_count entries of items are valid. Types with a single item fill the second
// place with an empty one, which must not be written.
struct InsType {
  const char* number;
  const char* name;
  std::array<InsItem, 2> items;
  int item_count;
  bool for_units;  // non-person entities hold an account of this type too
};
// The position is the index used by Person::has_type, kPayrollInsTypes and the GUID arrays in
// WriteInsurance. MakePeople also addresses types 4 and 5 by number, so reordering or adding a
// type means changing all of these.
constexpr std::array<InsType, 6> kInsTypes = {{
    {"01", "养老保险", {{{"个人缴纳", 800, true}, {"单位缴纳", 1600, false}}}, 2, true},
    {"02", "医疗保险", {{{"个人缴纳", 200, true}, {"单位缴纳", 950, false}}}, 2, true},
    {"03", "失业保险", {{{"个人缴纳", 50, true}, {"单位缴纳", 50, false}}}, 2, false},
    {"04", "工伤保险", {{{"单位缴纳", 40, false}, {"", 0, false}}}, 1, true},
    {"05", "生育保险", {{{"单位缴纳", 80, false}, {"", 0, false}}}, 1, false},
    {"06", "住房公积金", {{{"个人缴纳", 1200, true}, {"单位缴纳", 1200, false}}}, 2, false},
}};
// The insurance types whose personal share the payroll items F4..F7 carry.
constexpr std::array<int, 4> kPayrollInsTypes = {0, 1, 2, 5};

constexpr std::array<const char*, 30> kSurnames = {
    "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡",
    "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹"};
constexpr std::array<const char*, 40> kGivenNames = {
    "伟",   "芳",   "娜",   "秀英", "敏",   "静",   "丽",   "强",   "磊",   "军",
    "洋",   "勇",   "艳",   "杰",   "娟",   "涛",   "明",   "超",   "秀兰", "霞",
    "平",   "刚",   "桂英", "建华", "建国", "志强", "海燕", "红梅", "晓东", "文博",
    "子涵", "雨轩", "欣怡", "浩然", "思远", "佳琪", "俊杰", "婷婷", "振华", "国栋"};
constexpr std::array<const char*, 6> kDuties = {"职员",   "主管",   "经理",
                                                "工程师", "操作工", "销售代表"};
constexpr std::array<const char*, 5> kDegrees = {"高中", "大专", "本科", "硕士", "博士"};
constexpr std::array<const char*, 6> kStreets = {"上海市浦东新区张江路", "上海市徐汇区漕溪北路",
                                                 "上海市闵行区莘松路",   "上海市静安区南京西路",
                                                 "苏州市工业园区星湖街", "杭州市西湖区文三路"};
// Insured entities that are not persons, and their entity types.
constexpr std::array<const char*, 3> kUnitNames = {"本部单位账户", "分公司单位账户",
                                                   "劳务派遣集体账户"};
// Parallel to kUnitNames: entry i is the type of unit i, and both arrays must keep the same
// length.
constexpr std::array<int, 3> kUnitTypes = {2, 2, 3};

struct DataType {
  int type;
  const char* name;
  int max_precision, min_scale, max_scale;  // -1: Null
  int actual_type, actual_size, bind_type;  // actual_size -1: Null
};
constexpr std::array<DataType, 18> kDataTypes = {{
    {2, "smallint", -1, -1, -1, 2, 2, 2},
    {3, "int", -1, -1, -1, 3, 4, 3},
    {4, "real", -1, -1, -1, 4, 4, 4},
    {5, "float", -1, -1, -1, 5, 8, 5},
    {6, "money", -1, -1, -1, 6, 8, 6},
    {11, "bit", -1, -1, -1, 11, 1, 11},
    {17, "tinyint", -1, -1, -1, 17, 1, 17},
    {20, "bigint", -1, -1, -1, 20, 8, 20},
    {72, "uniqueidentifier", -1, -1, -1, 72, 16, 72},
    {128, "varbinary()", 8000, -1, -1, 204, -1, 204},
    {129, "char()", 8000, -1, -1, 129, -1, 129},
    {130, "nchar()", 4000, -1, -1, 130, -1, 130},
    {131, "decimal(18,2)", 38, 0, 38, 131, -1, 131},
    {135, "datetime", -1, -1, -1, 135, 8, 135},
    {200, "varchar()", 8000, -1, -1, 200, -1, 200},
    {201, "text", -1, -1, -1, 201, 2147483647, 201},
    {202, "nvarchar()", 4000, -1, -1, 202, -1, 202},
    {203, "ntext", -1, -1, -1, 203, 1073741823, 203},
}};

// Monthly income tax brackets: upper bound of taxable income (cents), rate in percent,
// quick deduction (cents).
struct TaxBracket {
  // The quick deduction allows the tax to be computed with one rate over the whole amount instead
  // of bracket by bracket. For 1500000 cents: 20 percent is 300000, minus 141000 leaves 159000,
  // the same as 9000 + 90000 + 60000 from the three brackets.
  int64_t upper;
  int rate;
  int64_t deduction;
};
// Must stay in ascending order, because WritePayrollData takes the first bracket whose upper bound
// is not below the income. The last bound is INT64_MAX so that some bracket always matches.
constexpr std::array<TaxBracket, 7> kTaxBrackets = {{
    {300000, 3, 0},
    {1200000, 10, 21000},
    {2500000, 20, 141000},
    {3500000, 25, 266000},
    {5500000, 30, 441000},
    {8000000, 35, 716000},
    {INT64_MAX, 45, 1516000},
}};
// Tax-free amount per period in cents (5000.00), subtracted from gross pay together with the
// personal insurance shares.
constexpr int64_t kTaxThreshold = 500000;

// For the tables above that mark a missing value with -1. Zero is a real value and stays: a voke
// of 0 is written as 0, one of -1 as Null.
Variant OrNull(int v) { return v < 0 ? Null() : Int(v); }

// ----------------------------------------------------------------------------------
// The generator
// ----------------------------------------------------------------------------------

struct Period {
  // Both ends are inclusive days. periods_ holds the years one after another, so period p of year
  // index yi is at yi * periods_per_year + p - 1, and dividing an index by periods_per_year gives
  // the year index back.
  int year;
  int period;
  int64_t start;  // days since 1970-01-01
  int64_t end;
  std::string guid;
};

// An insured entity and, when employee is not negative, the payroll employee behind it. Both sides
// are filled in MakePeople so that the insurance and payroll tables agree on name, periods and
// contribution base. For other entities the employee fields keep their defaults, and the payroll
// writers skip them.
struct Person {
  std::string entity_guid;
  std::string entity_number;
  std::string name;
  int entity_type = 1;
  int first = 0;  // first and last period index with insurance records
  int last = 0;
  std::vector<int64_t> base_by_year;  // contribution base in cents
  std::array<bool, 6> has_type{};
  // Payroll employee fields; employee < 0 for an entity without one.
  int employee = -1;
  int item_id = 0;
  // Empty until WritePayrollItems forms it from the employee's item group.
  std::string item_number;
  int department = 0;  // index into kDepartments
  int emp_group = 0;   // index into kEmpGroups
  int bank = 0;        // index into kBanks
  // Set only when last lies before the current period. It decides the leave date, the note in
  // t_PA_Emp and FIsDelete in t_PA_ItemClsV.
  bool left = false;
  std::string gender;
  int64_t birthday = 0;
  int64_t hire_date = 0;
  std::string duty;
  std::string degree;
  std::string bank_account;
  std::string id_card;
  std::string address;
  int position_index = 1;
};

class Generator {
 public:
  // Options and sink are held by reference and must outlive the generator. The two streams are
  // seeded differently from the same seed, so drawing another GUID leaves names and amounts as
  // they were. The multiplication is done in 64 bits because its constant is, and adding 1 gives
  // seed 0 a nonzero state.
  Generator(const DemoOptions& o, RowSink& sink)
      : o_(o),
        sink_(sink),
        rng_(o.seed * 0x2545F4914F6CDD1Dull + 1),
        guid_rng_(static_cast<uint64_t>(o.seed) ^ 0xA0761D6478BD642Full) {}

  // The order is a dependency chain: people need the periods, payroll data needs the cost center
  // GUIDs from WriteHrBase and the personal shares from WriteInsurance. Moving even an independent
  // step changes the data when both it and the steps around it draw random numbers. Meant for one
  // call per object, since the steps append to the member vectors.
  void Run() {
    MakePeriods();
    MakePeople();
    WriteDatabaseFacts();
    WriteUsers();
    WriteLedgerItems();
    WritePayrollSetup();
    WriteHrBase();
    WritePayrollItems();
    WriteInsurance();
    WritePayrollData();
    WriteRightsAndFilters();
  }

 private:
  int PeriodCount() const { return static_cast<int>(periods_.size()); }

  void MakePeriods() {
    const int n = o_.periods_per_year;
    for (int yi = 0; yi < o_.years; ++yi) {
      const int year = o_.first_year + yi;
      const int64_t jan1 = DaysFromCivil(year, 1, 1);
      const int64_t days = DaysFromCivil(year + 1, 1, 1) - jan1;
      for (int p = 1; p <= n; ++p) {
        Period per;
        per.year = year;
        per.period = p;
        // Twelve periods are the calendar months. Any other count divides the days of the year by
        // integer arithmetic.
        if (n == 12) {
          per.start = DaysFromCivil(year, p, 1);
          // The end is the day before the next month begins, which handles month lengths and leap
          // years without a table. December has to look to January of the following year because
          // there is no month 13.
          per.end = (p == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, p + 1, 1)) - 1;
        } else {
          // Multiplying before dividing spreads the remainder over the year. With 4 periods in a
          // year of 366 days the starts are days 0, 91, 183 and 274, and each end is computed as
          // the next start minus one, so the last period ends on day 365, 31 December.
          per.start = jan1 + (p - 1) * days / n;
          per.end = jan1 + p * days / n - 1;
        }
        per.guid = Guid(guid_rng_);
        periods_.push_back(std::move(per));
      }
    }
    // The last but one period of the last year is current, so one later period exists that has
    // insurance records but no payroll yet. With 12 periods this is 11; with a single period it
    // stays at 1.
    current_period_ = std::max(1, n - 1);
    // Zero-based position in periods_: for 3 years of 12 periods it is 2 * 12 + 11 - 1 = 34 out of
    // 0..35.
    current_index_ = (o_.years - 1) * n + current_period_ - 1;
  }

  std::string RandomName() { return std::string(rng_.Pick(kSurnames)) + rng_.Pick(kGivenNames); }

  // One base per covered year, in cents. Each year raises the previous one by 2 to 8 percent: a
  // base of 1000000 and a draw of 500 give 1000000 * 10500 / 10000 = 1050000. The caller's lo and
  // hi limit only the first year.
  std::vector<int64_t> RandomBases(int64_t lo, int64_t hi) {
    std::vector<int64_t> bases;
    int64_t base = rng_.Between(lo, hi);
    for (int yi = 0; yi < o_.years; ++yi) {
      bases.push_back(base);
      base = MulDivRound(base, 10000 + rng_.Between(200, 800), 10000);
    }
    return bases;
  }

  // Composes 17 digits (a fixed prefix of six, the birthday, a three-digit serial) and appends a
  // check character. The serial is reduced modulo 1000 because a fourth digit would shift the
  // weights and overrun the 17 places.
  static std::string IdCard(int64_t birthday, int64_t serial) {
    int y, m, d;
    CivilFromDays(birthday, y, m, d);
    char body[20];
    std::snprintf(body, sizeof body, "310115%04d%02d%02d%03lld", y, m, d,
                  static_cast<long long>(serial % 1000));
    static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    // Indexed by the weighted digit sum modulo 11, hence eleven characters with X for remainder 2.
    // For birthday 1990-01-01 and serial 1 the sum is 144, the remainder 1 and the check character
    // 0.
    static constexpr char kCheck[] = "10X98765432";
    int sum = 0;
    for (int i = 0; i < 17; ++i) sum += (body[i] - '0') * kWeights[i];
    return std::string(body) + kCheck[sum % 11];
  }

  void MakePeople() {
    const int total = PeriodCount();
    int entity_serial = 0;
    // Gives an entity its type, GUID and number. The serial runs on across all three loops: with
    // 40 employees the persons are P0001 to P0044 and the units U0045 to U0047.
    auto new_entity = [&](Person& p, int type) {
      p.entity_type = type;
      p.entity_guid = Guid(guid_rng_);
      ++entity_serial;
      p.entity_number = (type == 1 ? "P" : "U") + Digits(entity_serial, 4);
    };
    // Payroll employees, each an insured person.
    for (int i = 0; i < o_.employees; ++i) {
      Person p;
      new_entity(p, 1);
      p.name = RandomName();
      p.employee = i;
      p.item_id = kFirstEmployeeID + i;
      p.department = static_cast<int>(rng_.Between(0, kDepartments.size() - 1));
      // Employees sit in detail departments only: move from a parent to its first child.
      while (p.department + 1 < static_cast<int>(kDepartments.size()) &&
             std::string_view(kDepartments[p.department + 1].number)
                     .rfind(std::string(kDepartments[p.department].number) + ".", 0) == 0) {
        // A parent's first child follows it directly, so one step goes down one level and the loop
        // repeats until there is no child. Index 5 (04) moves to 6 (04.01) and stops, as 04.02 is
        // not below 04.01. The dot added to the prefix keeps a number such as 040 from counting as
        // a child of 04.
        ++p.department;
      }
      const int64_t g = rng_.Between(0, 99);
      // Of the 100 draws, 80 give group 0, 12 give group 1 and 8 give group 2; the last are paid
      // through their own payroll class.
      p.emp_group = g < 80 ? 0 : (g < 92 ? 1 : 2);
      p.bank = static_cast<int>(rng_.Between(0, kBanks.size() - 1));
      p.gender = rng_.Percent(50) ? "男" : "女";
      // An offset of at most 364 days keeps the birthday inside the drawn year, leap year or not.
      p.birthday = DaysFromCivil(rng_.Between(1965, 2002), 1, 1) + rng_.Between(0, 364);
      p.duty = rng_.Pick(kDuties);
      p.degree = rng_.Pick(kDegrees);
      p.position_index = static_cast<int>(rng_.Between(1, 10));
      // A fixed start of four digits and 15 padded ones, always 19 characters. It is a text
      // because leading zeros and length matter.
      p.bank_account = "6222" + Digits(rng_.Between(0, 999999999999999ll), 15);
      p.address = std::string(rng_.Pick(kStreets)) + std::to_string(rng_.Between(1, 999)) + "号";
      p.id_card = IdCard(p.birthday, i + 1);
      p.base_by_year = RandomBases(450000, 2800000);
      // A few join during the covered years, a few leave before the current period.
      p.first = 0;
      if (total > 1 && current_index_ >= 1 && rng_.Percent(10)) {
        // Starting no later than the current period ensures that a late joiner still gets at least
        // one payroll row. The condition above keeps the range from being empty, which happens
        // when only one period is covered.
        p.first = static_cast<int>(rng_.Between(1, current_index_));
      }
      p.last = total - 1;
      if (current_index_ > p.first && rng_.Percent(6)) {
        // At least one period is worked and the last one is before the current. The check that the
        // current index is greater than first is what keeps this range valid.
        p.last = static_cast<int>(rng_.Between(p.first, current_index_ - 1));
        p.left = true;
      }
      // Late joiners are hired on the first day of their first period, matching where their
      // records begin. The others were hired in one of the 12 years before the covered ones.
      p.hire_date = p.first > 0 ? periods_[p.first].start
                                : DaysFromCivil(o_.first_year - rng_.Between(1, 12), 1, 1) +
                                      rng_.Between(0, 364);
      for (size_t t = 0; t < kInsTypes.size(); ++t) p.has_type[t] = true;
      if (rng_.Percent(10)) p.has_type[4] = false;  // no maternity insurance account
      if (rng_.Percent(15)) p.has_type[5] = false;  // no housing fund account
      people_.push_back(std::move(p));
    }
    // Insured persons without a payroll employee.
    const int unlinked = std::max(2, o_.employees / 10);
    // At least two such persons exist even when no employees are asked for. Their employee index
    // stays -1, so they appear in the insurance tables only.
    for (int i = 0; i < unlinked; ++i) {
      Person p;
      new_entity(p, 1);
      p.name = RandomName();
      p.base_by_year = RandomBases(450000, 2800000);
      p.first = 0;
      p.last = total - 1;
      for (size_t t = 0; t < kInsTypes.size(); ++t) p.has_type[t] = true;
      people_.push_back(std::move(p));
    }
    // Entities that are not persons.
    for (size_t i = 0; i < kUnitNames.size(); ++i) {
      Person p;
      new_entity(p, kUnitTypes[i]);
      p.name = kUnitNames[i];
      // Units contribute on 200000.00 to 500000.00 per period, far above a person's base, as they
      // stand for a whole staff.
      p.base_by_year = RandomBases(20000000, 50000000);
      p.first = 0;
      p.last = total - 1;
      for (size_t t = 0; t < kInsTypes.size(); ++t) p.has_type[t] = kInsTypes[t].for_units;
      people_.push_back(std::move(p));
    }
    // A flat table with one block of periods per employee, addressed as employee * PeriodCount() +
    // period. It starts with zeros, so a type without an account later deducts nothing in
    // WritePayrollData.
    personal_share_.assign(static_cast<size_t>(o_.employees) * total, {});
  }

  void WriteDatabaseFacts() {
    {
      Out t(sink_, "t_SupportedProc", {{"FProcName", K::kText}});
      t.Row({Text("sp_PeriodFromDate")});
      t.Row({Text("sp_ObjectInUsed")});
      t.End();
    }
    {
      Out t(sink_, "t_DataTypeInfo",
            {{"FDataType", K::kInteger},
             {"FTypeName", K::kText},
             {"FMaxPrecision", K::kInteger},
             {"FMinScale", K::kInteger},
             {"FMaxScale", K::kInteger},
             {"FActualType", K::kInteger},
             {"FActualSize", K::kInteger},
             {"FBindType", K::kInteger}});
      for (const DataType& d : kDataTypes) {
        // The order must follow the column list above. The fields that use -1 for a missing value
        // go through OrNull, the others are written as they are.
        t.Row({Int(d.type), Text(d.name), OrNull(d.max_precision), OrNull(d.min_scale),
               OrNull(d.max_scale), Int(d.actual_type), OrNull(d.actual_size), Int(d.bind_type)});
      }
      t.End();
    }
    {
      Out t(sink_, "t_SystemProfile",
            {{"FCategory", K::kText},
             {"FKey", K::kText},
             {"FValue", K::kText},
             {"FDescription", K::kText}});
      // The current year is the last covered one, in line with current_index_. FValue is a text
      // column for all settings, so the numbers are converted here.
      const std::string year = std::to_string(o_.first_year + o_.years - 1);
      const std::string period = std::to_string(current_period_);
      const std::string count = std::to_string(o_.periods_per_year);
      const std::string start = std::to_string(o_.first_year);
      t.Row({Text("GL"), Text("CurrentYear"), Text(year), Text("当前会计年度")});
      t.Row({Text("GL"), Text("CurrentPeriod"), Text(period), Text("当前会计期间")});
      t.Row({Text("GL"), Text("PeriodCount"), Text(count), Text("每年会计期间数")});
      t.Row({Text("GL"), Text("StartYear"), Text(start), Text("启用年度")});
      t.Row({Text("GL"), Text("StartPeriod"), Text("1"), Text("启用期间")});
      t.Row({Text("GL"), Text("GaSystem"), Text("0"), Text("行政事业单位账套")});
      t.Row({Text("PA"), Text("CurrentYear"), Text(year), Text("工资当前年度")});
      t.Row({Text("PA"), Text("CurrentPeriod"), Text(period), Text("工资当前期间")});
      t.Row({Text("PA"), Text("PeriodCount"), Text(count), Text("工资每年期间数")});
      t.Row({Text("PA"), Text("StartYear"), Text(start), Text("工资启用年度")});
      t.End();
    }
    {
      Out t(sink_, "T_PeriodDate",
            {{"FYear", K::kInteger},
             {"FPeriod", K::kInteger},
             {"FStartDate", K::kDate},
             {"FEndDate", K::kDate}});
      for (const Period& p : periods_) {
        t.Row({Int(p.year), Int(p.period), Text(DateText(p.start)), Text(DateText(p.end))});
      }
      t.End();
    }
  }

  void WriteUsers() {
    struct User {
      int id;
      const char* name;
      const char* description;
      int voke;  // -1: Null
      int primary_group;
    };
    // Ids 1 to 5 are users, 101 to 103 are groups in the same table. The primary group and the
    // rows of t_Group below refer to these ids; user 4 shows the case of belonging to a second
    // group besides the primary one.
    static constexpr std::array<User, 8> kUsers = {{
        {1, "demo", "演示用户(系统管理员)", 0, 0},
        {2, "张会计", "工资核算", 0, 101},
        {3, "李人事", "人事专员", 2, 102},
        {4, "王经理", "部门经理", 1, 103},
        {5, "赵出纳", "出纳", -1, 101},
        {101, "工资管理组", "用户组", 0, 0},
        {102, "人事组", "用户组", 2, 0},
        {103, "部门经理组", "用户组", 3, 0},
    }};
    Out users(sink_, "t_user",
              {{"FUserID", K::kInteger},
               {"FName", K::kText},
               {"FDescription", K::kText},
               {"FDataVokeType", K::kInteger},
               {"FPrimaryGroup", K::kInteger}});
    for (const User& u : kUsers) {
      users.Row(
          {Int(u.id), Text(u.name), Text(u.description), OrNull(u.voke), Int(u.primary_group)});
    }
    users.End();

    Out groups(sink_, "t_Group", {{"FGroupID", K::kInteger}, {"FUserID", K::kInteger}});
    for (auto [g, u] :
         std::array<std::pair<int, int>, 5>{{{101, 2}, {101, 4}, {101, 5}, {102, 3}, {103, 4}}}) {
      groups.Row({Int(g), Int(u)});
    }
    groups.End();

    Out rights(sink_, "t_UserItemClassRight",
               {{"FUserID", K::kInteger},
                {"FItemClassID", K::kInteger},
                {"FUserItemClassRight", K::kInteger}});
    for (auto [u, c, r] :
         std::array<std::array<int, 3>, 4>{{{2, 1, 7}, {3, 1, 3}, {4, 2, 1}, {5, 1, 1}}}) {
      rights.Row({Int(u), Int(c), Int(r)});
    }
    rights.End();

    Out access(sink_, "t_AccessControl",
               {{"FUserID", K::kInteger},
                {"FObjectType", K::kInteger},
                {"FObjectID", K::kInteger},
                {"FAccessMask", K::kInteger}});
    for (auto [u, type, obj, mask] : std::array<std::array<int, 4>, 5>{
             {{1, 89, 0, 1}, {101, 89, 0, 1}, {3, 89, 1, 1}, {4, 89, 1, 1}, {4, 89, 2, 0}}}) {
      access.Row({Int(u), Int(type), Int(obj), Int(mask)});
    }
    access.End();
  }

  // Writes fixed rows only and draws no random numbers, so changes here leave the rest of the data
  // as it was.
  void WriteLedgerItems() {
    Out classes(sink_, "t_ItemClass",
                {{"FItemClassID", K::kInteger},
                 {"FNumber", K::kText},
                 {"FName", K::kText},
                 {"FSQLTableName", K::kText},
                 {"FVersion", K::kInteger}});
    classes.Row({Int(1), Text("001"), Text("客户"), Text("t_Item"), Int(0)});
    classes.Row({Int(2), Text("002"), Text("部门"), Text("t_Item"), Int(0)});
    classes.Row({Int(3), Text("003"), Text("职员"), Text("t_Item"), Int(0)});
    classes.End();

    struct Item {
      int id, cls;
      const char* number;
      const char* name;
    };
    // The class column refers to the three classes above, and the ids are used again by the detail
    // rows below: 12 is a department and 21 an employee.
    static constexpr std::array<Item, 8> kItems = {{
        {1, 1, "01", "华东贸易有限公司"},
        {2, 1, "02", "南方电子股份有限公司"},
        {3, 1, "03", "北方机械制造厂"},
        {11, 2, "01", "行政部"},
        {12, 2, "02", "财务部"},
        {13, 2, "03", "生产部"},
        {21, 3, "001", "王建国"},
        {22, 3, "002", "李秀英"},
    }};
    Out items(sink_, "t_Item",
              {{"FItemID", K::kInteger},
               {"FItemClassID", K::kInteger},
               {"FNumber", K::kText},
               {"FName", K::kText}});
    for (const Item& i : kItems) items.Row({Int(i.id), Int(i.cls), Text(i.number), Text(i.name)});
    items.End();

    Out detail(sink_, "t_ItemDetail",
               {{"FDetailID", K::kInteger},
                {"FDetailCount", K::kInteger},
                {"F1", K::kInteger},
                {"F2", K::kInteger},
                {"F3", K::kInteger}});
    // Each combination is stored twice: here with the item id in the column of its class (F2 for
    // class 2) and 0 for an unused class, and in t_ItemDetailV with one row per used class. Detail
    // 2 has F2 = 12 and F3 = 21, a count of 2 and two rows there. Both forms must be changed
    // together.
    detail.Row({Int(1), Int(1), Int(1), Int(0), Int(0)});
    detail.Row({Int(2), Int(2), Int(0), Int(12), Int(21)});
    detail.End();
    Out detail_v(
        sink_, "t_ItemDetailV",
        {{"FDetailID", K::kInteger}, {"FItemClassID", K::kInteger}, {"FItemID", K::kInteger}});
    detail_v.Row({Int(1), Int(1), Int(1)});
    detail_v.Row({Int(2), Int(2), Int(12)});
    detail_v.Row({Int(2), Int(3), Int(21)});
    detail_v.End();
  }

  void WritePayrollSetup() {
    Out classes(sink_, "t_PA_ItemClass",
                {{"FItemClassID", K::kInteger},
                 {"FNumber", K::kText},
                 {"FName", K::kText},
                 {"FSQLTableName", K::kText},
                 {"FVersion", K::kInteger}});
    classes.Row({Int(kEmployeeClass), Text("001"), Text("职员"), Text("t_PA_Emp"), Int(0)});
    classes.Row(
        {Int(kDepartmentClass), Text("002"), Text("部门"), Text("t_PA_department"), Int(0)});
    classes.Row({Int(kBankClass), Text("081"), Text("银行"), Text("t_PA_Bank"), Int(0)});
    classes.Row({Int(kTaxClass), Text("088"), Text("个人所得税"), Text("t_PA_TaxData"), Int(0)});
    classes.End();

    Out refs(sink_, "t_PA_ItemRef",
             {{"FItemRefID", K::kInteger},
              {"FType", K::kInteger},
              {"FNumber", K::kText},
              {"FName", K::kText}});
    // The id is the index plus 1, the same value that WritePayrollItems writes as FEmpGroupID.
    for (size_t i = 0; i < kEmpGroups.size(); ++i) {
      refs.Row({Int(static_cast<int>(i) + 1), Int(90), Text(Digits(static_cast<int>(i) + 1, 2)),
                Text(kEmpGroups[i])});
    }
    refs.End();

    struct Prop {
      int cls, id;
      const char* name;
      const char* column;
      int type;
    };
    // The column names must exist in the table of their class: those of the employee class in
    // t_PA_Emp, those of the tax class in t_PA_TaxData. Property ids are unique only within a
    // class, and the filter conditions refer to some of them.
    static constexpr std::array<Prop, 22> kProps = {{
        {kEmployeeClass, 1, "性别", "FGender", 200},
        {kEmployeeClass, 2, "出生日期", "FBirthday", 135},
        {kEmployeeClass, 3, "电子邮件", "FEmail", 200},
        {kEmployeeClass, 4, "地址", "FAddress", 200},
        {kEmployeeClass, 5, "电话", "FPhone", 200},
        {kEmployeeClass, 6, "身份证号码", "FID", 200},
        {kEmployeeClass, 7, "职务", "FDuty", 200},
        {kEmployeeClass, 8, "学历", "FDegree", 200},
        {kEmployeeClass, 9, "入职日期", "FHireDate", 135},
        {kEmployeeClass, 10, "离职日期", "FLeaveDate", 135},
        {kEmployeeClass, 11, "职员类别", "FEmpGroupID", 3},
        {kEmployeeClass, 12, "部门", "FItemDepID", 3},
        {kEmployeeClass, 13, "银行", "FBankID", 3},
        {kEmployeeClass, 14, "银行账号", "FBankAccount", 200},
        {kEmployeeClass, 15, "备注", "FNote", 200},
        {kEmployeeClass, 16, "职位序号", "FPositionIndex", 3},
        {kEmployeeClass, 17, "国家代码", "FCountryCode", 200},
        {kEmployeeClass, 18, "是否兼职", "FIsPartTime", 11},
        {kTaxClass, 1, "应纳税所得额", "FTaxIncome", 6},
        {kTaxClass, 2, "速算扣除数", "FRateMoney", 6},
        {kTaxClass, 3, "应纳税额", "FTax", 6},
        {kTaxClass, 13, "税率", "FtaxRate", 350},
    }};
    Out props(sink_, "t_PA_ItemPropDesc",
              {{"FItemClassID", K::kInteger},
               {"FPropID", K::kInteger},
               {"FName", K::kText},
               {"FSQLColumnName", K::kText},
               {"FDataType", K::kInteger}});
    for (const Prop& p : kProps) {
      props.Row({Int(p.cls), Int(p.id), Text(p.name), Text(p.column), Int(p.type)});
    }
    props.End();

    struct PayItem {
      const char* name;
      int field_type;
      const char* field;
      int type;
    };
    // Each field name is a column of t_PANewData. F4 to F7 stand in the order of kPayrollInsTypes
    // (pension, medical, unemployment, housing fund), so the two lists have to be changed
    // together.
    static constexpr std::array<PayItem, 13> kPayItems = {{
        {"基本工资", 1, "F1", 6},
        {"岗位津贴", 1, "F2", 6},
        {"绩效奖金", 1, "F3", 6},
        {"养老保险", 1, "F4", 6},
        {"医疗保险", 1, "F5", 6},
        {"失业保险", 1, "F6", 6},
        {"住房公积金", 1, "F7", 6},
        {"应发合计", 2, "F8", 6},
        {"代扣个税", 2, "F9", 6},
        {"实发合计", 2, "F10", 6},
        {"是否计税", 2, "F11", 11},
        {"成本中心", 2, "FCostCenterID", 200},
        {"备注", 0, "FMemo", 200},
    }};
    Out items(sink_, "t_PaItem",
              {{"FItemID", K::kInteger},
               {"FNumber", K::kText},
               {"FItemName", K::kText},
               {"FFieldType", K::kInteger},
               {"FEmpField", K::kText},
               {"FDataType", K::kInteger}});
    for (size_t i = 0; i < kPayItems.size(); ++i) {
      const PayItem& p = kPayItems[i];
      items.Row({Int(static_cast<int>(i) + 1), Text(Digits(static_cast<int>(i) + 1, 3)),
                 Text(p.name), Int(p.field_type), Text(p.field), Int(p.type)});
    }
    items.End();

    const int year = o_.first_year + o_.years - 1;
    Out pama(sink_, "T_PA_pama",
             {{"FClsID", K::kInteger},
              {"FClsName", K::kText},
              {"FYear", K::kInteger},
              {"FPeriod", K::kInteger},
              {"FPutNO", K::kInteger},
              {"FMulti", K::kInteger},
              {"FItemClassID", K::kInteger}});
    // Classes 1 and 2 are the ones PayrollClass assigns to employees. Class 3 has the multi flag
    // set and receives no members or payroll rows of its own.
    pama.Row({Int(1), Text("正式员工工资"), Int(year), Int(current_period_), Int(1), Int(0),
              Int(kEmployeeClass)});
    pama.Row({Int(2), Text("临时工工资"), Int(year), Int(current_period_), Int(1), Int(0),
              Int(kEmployeeClass)});
    pama.Row({Int(3), Text("全部工资类别"), Int(year), Int(current_period_), Int(1), Int(1),
              Int(kEmployeeClass)});
    pama.End();
  }

  void WriteHrBase() {
    Out codes(sink_, "HR_Base_PublicCode",
              {{"FID", K::kGuid},
               {"FNumber", K::kText},
               {"FName", K::kText},
               {"FName_CHT", K::kText},
               {"FName_EN", K::kText}});
    for (const CostCenter& c : kCostCenters) {
      // Kept in the order of kCostCenters, because the references below and WritePayrollData look
      // the GUID up by that index.
      cost_center_guids_.push_back(Guid(guid_rng_));
      codes.Row({Text(cost_center_guids_.back()), Text(c.number), Text(c.name), Text(c.name_cht),
                 Text(c.name_en)});
    }
    codes.End();
    Out items(sink_, "HR_Base_Item",
              {{"FItemID", K::kInteger}, {"FNumber", K::kText}, {"FName", K::kText}});
    Out refs(sink_, "HR_Base_ItemRef", {{"FItemID", K::kInteger}, {"FRefID", K::kText}});
    for (size_t i = 0; i < kCostCenters.size(); ++i) {
      const int id = static_cast<int>(i) + 1;
      items.Row({Int(id), Text(kCostCenters[i].number),
                 Text(std::string("成本中心-") + kCostCenters[i].name)});
      // This reference is stored with braces while FID above is stored without, so a join between
      // the two has to strip them, as the payroll statement of the benchmark does with replace().
      refs.Row({Int(id), Text("{" + cost_center_guids_[i] + "}")});
    }
    items.End();
    refs.End();
  }

  // All item kinds go into the one t_PA_Item table, which stays open while the tables with their
  // details are written next to it. Departments come first, then banks, item groups and employees,
  // so a parent is written before its children.
  void WritePayrollItems() {
    Out items(sink_, "t_PA_Item",
              {{"FItemID", K::kInteger},
               {"FItemClassID", K::kInteger},
               {"FNumber", K::kText},
               {"FName", K::kText},
               {"FFullName", K::kText},
               {"FParentID", K::kInteger},
               {"FLevel", K::kInteger},
               {"FDetail", K::kInteger}});
    // Departments: ids 1.. in tree order; the parent is the longest number prefix.
    Out deps(sink_, "t_PA_department",
             {{"FItemID", K::kInteger},
              {"FDepMemoryCode", K::kText},
              {"FManager", K::kText},
              {"FPhone", K::kText}});
    std::vector<std::string> full_names;
    for (size_t i = 0; i < kDepartments.size(); ++i) {
      const std::string number = kDepartments[i].number;
      int parent = 0;
      std::string full = kDepartments[i].name;
      // Without a dot the department is at the top and keeps parent 0. Otherwise the text before
      // the last dot is searched among the earlier entries only, which is enough because parents
      // come first. For 04.02.01 it finds 04.02 at index 7: parent id 8, and the full name extends
      // the one already built there.
      const size_t dot = number.rfind('.');
      if (dot != std::string::npos) {
        const std::string parent_number = number.substr(0, dot);
        for (size_t j = 0; j < i; ++j) {
          if (parent_number == kDepartments[j].number) {
            parent = static_cast<int>(j) + 1;
            full = full_names[j] + "/" + full;
          }
        }
      }
      full_names.push_back(full);
      // One more than the number of dots: 04 is level 1, 04.02.01 is level 3.
      const int level = static_cast<int>(std::count(number.begin(), number.end(), '.')) + 1;
      // A department is a detail item when the next entry does not lie below it. The comparison
      // with the size must come first, or the last entry would read past the array.
      const bool detail = i + 1 == kDepartments.size() ||
                          std::string_view(kDepartments[i + 1].number).rfind(number + ".", 0) != 0;
      items.Row({Int(static_cast<int>(i) + 1), Int(kDepartmentClass), Text(number),
                 Text(kDepartments[i].name), Text(full), Int(parent), Int(level),
                 Int(detail ? 1 : 0)});
      // Manager and phone come from the common value stream, so adding a department also changes
      // the values drawn after it, including the payroll bonuses.
      deps.Row({Int(static_cast<int>(i) + 1), Text(kDepartments[i].memory_code), Text(RandomName()),
                Text("021-" + Digits(rng_.Between(50000000, 69999999), 8))});
    }
    deps.End();

    Out banks(sink_, "t_PA_Bank",
              {{"FItemID", K::kInteger}, {"FBankCode", K::kText}, {"FAddress", K::kText}});
    for (const Bank& b : kBanks) {
      items.Row({Int(b.id), Int(kBankClass), Text(b.number), Text(b.name), Text(b.name), Int(0),
                 Int(1), Int(1)});
      banks.Row({Int(b.id), Text(b.code), Text(b.address)});
    }
    banks.End();

    for (const EmpItemGroup& g : kEmpItemGroups) {
      // Item groups are written as non-detail items at level 1; the employees below refer to them
      // as their parent.
      items.Row({Int(g.id), Int(kEmployeeClass), Text(g.number), Text(g.name), Text(g.name), Int(0),
                 Int(1), Int(0)});
    }

    Out emps(sink_, "t_PA_Emp",
             {{"FItemID", K::kInteger},
              {"FItemDepID", K::kInteger},
              {"FBankID", K::kInteger},
              {"FEmpGroupID", K::kInteger},
              {"FGender", K::kText},
              {"FBirthday", K::kDate},
              {"FEmail", K::kText},
              {"FAddress", K::kText},
              {"FPhone", K::kText},
              {"FID", K::kText},
              {"FDuty", K::kText},
              {"FDegree", K::kText},
              {"FHireDate", K::kDate},
              {"FLeaveDate", K::kDate},
              {"FBankAccount", K::kText},
              {"FNote", K::kText},
              {"FPositionIndex", K::kInteger},
              {"FCountryCode", K::kText},
              {"FIsPartTime", K::kInteger}});
    Out personal(sink_, "t_PA_Personal",
                 {{"FItemID", K::kInteger},
                  {"FHrID", K::kGuid},
                  {"FBankID", K::kInteger},
                  {"FEmpGroupID", K::kInteger}});
    Out members(sink_, "t_PA_ItemClsV",
                {{"FItemID", K::kInteger}, {"FClsID", K::kInteger}, {"FIsDelete", K::kInteger}});
    // Not const because the item number is stored back into the person.
    for (Person& p : people_) {
      if (p.employee < 0) continue;
      const std::string dep_number = kDepartments[p.department].number;
      // The first two digits of the department number decide: everything below 04 goes to
      // production, below 05 to sales, the rest to management. A change of the top-level numbers
      // must be repeated here.
      const EmpItemGroup& group = dep_number.rfind("04", 0) == 0   ? kEmpItemGroups[1]
                                  : dep_number.rfind("05", 0) == 0 ? kEmpItemGroups[2]
                                                                   : kEmpItemGroups[0];
      // Employee index 6 in department 04.01 becomes 02.0007. The running number does not restart
      // per group, so it identifies the employee by itself.
      p.item_number = std::string(group.number) + "." + Digits(p.employee + 1, 4);
      items.Row({Int(p.item_id), Int(kEmployeeClass), Text(p.item_number), Text(p.name),
                 Text(std::string(group.name) + "/" + p.name), Int(group.id), Int(2), Int(1)});
      const int bank_id = kBanks[p.bank].id;
      const int emp_group = p.emp_group + 1;
      // Indexes become ids here: department and employee group by adding 1, the bank through
      // kBanks. Leavers get the last day of their last period as leave date, others Null. The
      // phone number is drawn inside the list, whose elements are evaluated from left to right.
      emps.Row({Int(p.item_id), Int(p.department + 1), Int(bank_id), Int(emp_group), Text(p.gender),
                Text(DateText(p.birthday)),
                Text("emp" + Digits(p.employee + 1, 4) + "@example.com"), Text(p.address),
                Text("13" + Digits(rng_.Between(0, 999999999), 9)), Text(p.id_card), Text(p.duty),
                Text(p.degree), Text(DateText(p.hire_date)),
                p.left ? Text(DateText(periods_[p.last].end)) : Null(), Text(p.bank_account),
                p.left ? Text("已离职") : Null(), Int(p.position_index), Text("CN"),
                Int(p.emp_group == 2 ? 1 : 0)});
      // FHrID is the GUID that WriteInsurance writes for the same person in hr_ins_entity, and the
      // only link between a payroll employee and the insurance records.
      personal.Row({Int(p.item_id), Text(p.entity_guid), Int(bank_id), Int(emp_group)});
      // A leaver stays a member of the payroll class and is only marked as deleted, so the past
      // payroll rows still find their employee.
      members.Row({Int(p.item_id), Int(PayrollClass(p)), Int(p.left ? 1 : 0)});
    }
    items.End();
    emps.End();
    personal.End();
    members.End();
  }

  // Group 2 is paid in class 2, the other groups in class 1. Membership and payroll rows both take
  // the class from here, which keeps them consistent.
  static int PayrollClass(const Person& p) { return p.emp_group == 2 ? 2 : 1; }

  void WriteInsurance() {
    Out types(sink_, "hr_ins_type", {{"GUID", K::kGuid}, {"Number", K::kText}, {"Name", K::kText}});
    Out items(sink_, "hr_ins_item",
              {{"GUID", K::kGuid},
               {"TypeGUID", K::kGuid},
               {"Number", K::kText},
               {"Name", K::kText},
               {"Rate", K::kReal}});
    // The GUIDs are remembered by index while the master rows are written, since the accounts and
    // monthly records below must refer to the same ones.
    std::array<std::string, 6> type_guids;
    std::array<std::array<std::string, 2>, 6> item_guids;
    for (size_t t = 0; t < kInsTypes.size(); ++t) {
      type_guids[t] = Guid(guid_rng_);
      types.Row({Text(type_guids[t]), Text(kInsTypes[t].number), Text(kInsTypes[t].name)});
      for (int i = 0; i < kInsTypes[t].item_count; ++i) {
        const InsItem& item = kInsTypes[t].items[static_cast<size_t>(i)];
        item_guids[t][static_cast<size_t>(i)] = Guid(guid_rng_);
        items.Row({Text(item_guids[t][static_cast<size_t>(i)]), Text(type_guids[t]),
                   Text(std::string(kInsTypes[t].number) + "." + Digits(i + 1, 2)), Text(item.name),
                   Variant(item.rate_bp / 100.0)});
      }
    }
    types.End();
    items.End();

    Out periods(sink_, "hr_ins_period",
                {{"GUID", K::kGuid},
                 {"FYear", K::kInteger},
                 {"FPeriod", K::kInteger},
                 {"FStartDate", K::kDate},
                 {"FEndDate", K::kDate}});
    // Uses the GUIDs made in MakePeriods; the monthly records refer to them, so they must not be
    // drawn anew here.
    for (const Period& p : periods_) {
      periods.Row({Text(p.guid), Int(p.year), Int(p.period), Text(DateText(p.start)),
                   Text(DateText(p.end))});
    }
    periods.End();

    Out entities(
        sink_, "hr_ins_entity",
        {{"GUID", K::kGuid}, {"Type", K::kInteger}, {"Number", K::kText}, {"Name", K::kText}});
    for (const Person& p : people_) {
      entities.Row({Text(p.entity_guid), Int(p.entity_type), Text(p.entity_number), Text(p.name)});
    }
    entities.End();

    Out accounts(sink_, "hr_ins_account",
                 {{"GUID", K::kGuid},
                  {"EntityGUID", K::kGuid},
                  {"TypeGUID", K::kGuid},
                  {"Number", K::kText},
                  {"Base", K::kMoney}});
    // Item and account records stay open together because the sums of an account are known only
    // after its items have been written. The sink allows rows of several tables to interleave.
    Out item_recs(sink_, "HR_INS_ItemMonthRec",
                  {{"GUID", K::kGuid},
                   {"PeriodGUID", K::kGuid},
                   {"AccountGUID", K::kGuid},
                   {"ItemGUID", K::kGuid},
                   {"Income", K::kMoney},
                   {"Outcome", K::kMoney}});
    Out account_recs(sink_, "HR_INS_AccountMonthRec",
                     {{"GUID", K::kGuid},
                      {"PeriodGUID", K::kGuid},
                      {"AccountGUID", K::kGuid},
                      {"Income", K::kMoney},
                      {"Outcome", K::kMoney}});
    const int per_year = o_.periods_per_year;
    for (const Person& p : people_) {
      for (size_t t = 0; t < kInsTypes.size(); ++t) {
        if (!p.has_type[t]) continue;
        const std::string account = Guid(guid_rng_);
        // The account shows the base of the last covered year, while the monthly records below use
        // the base of their own year.
        accounts.Row({Text(account), Text(p.entity_guid), Text(type_guids[t]),
                      Text(p.entity_number + "-" + kInsTypes[t].number),
                      Money(p.base_by_year.back())});
        // Goes up to the person's last period, which for those who have not left includes the one
        // after the current. Payroll stops earlier.
        for (int k = p.first; k <= p.last; ++k) {
          // With 12 periods a year, index 14 gives 14 / 12 = 1, the base of the second year.
          const int64_t base = p.base_by_year[static_cast<size_t>(k / per_year)];
          int64_t income_sum = 0;
          int64_t outcome_sum = 0;
          for (int i = 0; i < kInsTypes[t].item_count; ++i) {
            const InsItem& item = kInsTypes[t].items[static_cast<size_t>(i)];
            const int64_t income = MulDivRound(base, item.rate_bp, 10000);
            // Now and then a refund or correction of an earlier month.
            const int64_t outcome = rng_.Percent(6) ? rng_.Between(100, 30000) : 0;
            item_recs.Row({Text(Guid(guid_rng_)), Text(periods_[static_cast<size_t>(k)].guid),
                           Text(account), Text(item_guids[t][static_cast<size_t>(i)]),
                           Money(income), Money(outcome)});
            income_sum += income;
            outcome_sum += outcome;
            // Only the share paid by an employee on the payroll is remembered; the employer's
            // share does not reduce pay, and other entities have no row in personal_share_.
            if (item.personal && p.employee >= 0) {
              for (size_t s = 0; s < kPayrollInsTypes.size(); ++s) {
                if (kPayrollInsTypes[s] == static_cast<int>(t)) {
                  // Stores the income under the payroll position of the type: type 5 goes to
                  // position 3, which becomes F7. WritePayrollData later deducts exactly this
                  // amount, so pay and insurance records agree to the cent.
                  personal_share_[static_cast<size_t>(p.employee) * PeriodCount() +
                                  static_cast<size_t>(k)][s] = income;
                }
              }
            }
          }
          // The sums are built from the already rounded item amounts, so an account record always
          // equals the total of its item records.
          account_recs.Row({Text(Guid(guid_rng_)), Text(periods_[static_cast<size_t>(k)].guid),
                            Text(account), Money(income_sum), Money(outcome_sum)});
        }
      }
    }
    accounts.End();
    item_recs.End();
    account_recs.End();
  }

  // Writes for each employee and period one row to each of three tables under the same key of
  // class, year, period, put number and employee. It reads what WriteHrBase and WriteInsurance
  // have stored and has to run after both.
  void WritePayrollData() {
    Out data(sink_, "t_PANewData",
             {{"FClsID", K::kInteger},
              {"FYear", K::kInteger},
              {"FPeriod", K::kInteger},
              {"FPutNo", K::kInteger},
              {"FEmpID", K::kInteger},
              {"FItemDepID", K::kInteger},
              {"FPreparerID", K::kInteger},
              {"FCheckerID", K::kInteger},
              {"FReCheckerID", K::kInteger},
              {"FDuty", K::kText},
              {"FDegree", K::kText},
              {"FBankAccount", K::kText},
              {"FCostCenterID", K::kGuid},
              {"F1", K::kMoney},
              {"F2", K::kMoney},
              {"F3", K::kMoney},
              {"F4", K::kMoney},
              {"F5", K::kMoney},
              {"F6", K::kMoney},
              {"F7", K::kMoney},
              {"F8", K::kMoney},
              {"F9", K::kMoney},
              {"F10", K::kMoney},
              {"F11", K::kInteger},
              {"FMemo", K::kText}});
    Out ids(sink_, "t_PANewDataIDs",
            {{"FClsID", K::kInteger},
             {"FYear", K::kInteger},
             {"FPeriod", K::kInteger},
             {"FPutNo", K::kInteger},
             {"FEmpID", K::kInteger},
             {"FCostCenterID", K::kGuid}});
    Out tax(sink_, "t_PA_TaxData",
            {{"FClsID", K::kInteger},
             {"FYear", K::kInteger},
             {"FPeriod", K::kInteger},
             {"FPutNo", K::kInteger},
             {"FEmpID", K::kInteger},
             {"FTaxIncome", K::kMoney},
             {"FtaxRate", K::kReal},
             {"FRateMoney", K::kMoney},
             {"FTax", K::kMoney}});
    const int per_year = o_.periods_per_year;
    for (const Person& p : people_) {
      if (p.employee < 0) continue;
      const std::string& cost_center =
          cost_center_guids_[static_cast<size_t>(kDepartments[p.department].cost_center)];
      const int cls = PayrollClass(p);
      // Ends at the current period, or earlier for someone who left. The minimum is needed because
      // last reaches beyond the current period for everybody else.
      for (int k = p.first; k <= std::min(p.last, current_index_); ++k) {
        const Period& per = periods_[static_cast<size_t>(k)];
        const int64_t base = p.base_by_year[static_cast<size_t>(k / per_year)];
        // 70 percent of the base, cut down to whole currency units. A base of 1234567 gives
        // 864197, cut to 864100; the allowance takes the remaining 370467, so both together are
        // always the base.
        const int64_t pay = MulDivRound(base, 70, 100) / 100 * 100;  // whole yuan
        const int64_t allowance = base - pay;
        const int64_t bonus = rng_.Percent(60) ? rng_.Between(0, 300000) : 0;
        const auto& share = personal_share_[static_cast<size_t>(p.employee) * PeriodCount() +
                                            static_cast<size_t>(k)];
        const int64_t gross = pay + allowance + bonus;
        const int64_t deductions = share[0] + share[1] + share[2] + share[3];
        // Stops at 0 when the pay is below the threshold plus deductions. Rate and quick deduction
        // then stay 0 too, as the bracket search is skipped.
        const int64_t taxable = std::max<int64_t>(0, gross - deductions - kTaxThreshold);
        int rate = 0;
        int64_t quick = 0;
        if (taxable > 0) {
          for (const TaxBracket& b : kTaxBrackets) {
            if (taxable <= b.upper) {
              rate = b.rate;
              quick = b.deduction;
              break;
            }
          }
        }
        // The brackets join without a jump: 300000 at 3 percent is 9000, and 300001 at 10 percent
        // is 30000 minus 21000, again 9000.
        const int64_t income_tax = std::max<int64_t>(0, MulDivRound(taxable, rate, 100) - quick);
        // Periods before the current one count as finished and carry the users who checked them;
        // in the current period both fields are Null, as for a payroll still in work.
        const bool checked = k < current_index_;
        // 25 values in the order of the column list above. Net pay is gross minus the four
        // personal shares and the tax, and the memo is set only for a bonus above 2500.00.
        data.Row({Int(cls),
                  Int(per.year),
                  Int(per.period),
                  Int(1),
                  Int(p.item_id),
                  Int(p.department + 1),
                  Int(2),
                  checked ? Int(4) : Null(),
                  checked ? Int(1) : Null(),
                  Text(p.duty),
                  Text(p.degree),
                  Text(p.bank_account),
                  Text(cost_center),
                  Money(pay),
                  Money(allowance),
                  Money(bonus),
                  Money(share[0]),
                  Money(share[1]),
                  Money(share[2]),
                  Money(share[3]),
                  Money(gross),
                  Money(income_tax),
                  Money(gross - deductions - income_tax),
                  Int(1),
                  bonus > 250000 ? Text("含季度奖") : Null()});
        ids.Row(
            {Int(cls), Int(per.year), Int(per.period), Int(1), Int(p.item_id), Text(cost_center)});
        // The tax rate is written as a fraction, so 20 percent is 0.2, unlike the insurance rates,
        // which are percentages. Filter 5 compares against this form.
        tax.Row({Int(cls), Int(per.year), Int(per.period), Int(1), Int(p.item_id), Money(taxable),
                 Variant(rate / 100.0), Money(quick), Money(income_tax)});
      }
    }
    data.End();
    ids.End();
    tax.End();
  }

  void WriteRightsAndFilters() {
    // Department ids are positions in kDepartments plus 1.
    constexpr int kProduction = 6;  // 04 生产部
    constexpr int kFinance = 2;     // 02 财务部
    constexpr int kEastSales = 12;  // 05.01 华东销售区
    Out rights(sink_, "t_paitemright",
               {{"FUserID", K::kInteger}, {"FItemID", K::kInteger}, {"FType", K::kInteger}});
    rights.Row({Int(2), Int(kProduction), Int(2)});
    rights.Row({Int(4), Int(kFinance), Int(2)});
    rights.Row({Int(102), Int(kEastSales), Int(2)});
    // The minimum avoids rights to employees that do not exist when fewer than three are
    // generated.
    for (int i = 0; i < std::min(3, o_.employees); ++i) {
      rights.Row({Int(3), Int(kFirstEmployeeID + i), Int(1)});
    }
    rights.End();

    Out filters(sink_, "t_PAFilter",
                {{"FFilterID", K::kInteger},
                 {"FName", K::kText},
                 {"FItemClassID", K::kInteger},
                 {"FEmpType", K::kInteger},
                 {"FUserID", K::kInteger}});
    filters.Row({Int(1), Text("在职职员"), Int(kEmployeeClass), Int(1), Int(1)});
    filters.Row({Int(2), Text("生产部基本工资5000以上"), Int(kEmployeeClass), Int(3), Int(1)});
    filters.Row({Int(3), Text("离职人员"), Int(kEmployeeClass), Int(2), Int(1)});
    // Filters over every property range of the filter builders.
    filters.Row({Int(4), Text("销售部经理和主管"), Int(kEmployeeClass), Int(1), Int(1)});
    filters.Row({Int(5), Text("高税率或高收入"), Int(kEmployeeClass), Int(3), Int(1)});
    filters.Row({Int(6), Text("生产部在册"), Int(kEmployeeClass), Int(1), Int(1)});
    filters.Row({Int(7), Text("工资项目与职员属性"), Int(kEmployeeClass), Int(3), Int(1)});
    filters.End();

    Out conditions(sink_, "t_PAEmpFilter",
                   {{"FEntryID", K::kInteger},
                    {"FFilterID", K::kInteger},
                    {"FPROPID", K::kInteger},
                    {"Fleft", K::kText},
                    {"FComp", K::kInteger},
                    {"FValue", K::kText},
                    {"Fright", K::kText},
                    {"FMore", K::kInteger}});
    // The rows of a filter form one expression in the order of their entry ids: the bracket opened
    // here is closed in the next row. FMore is set where another condition follows and Null in the
    // last row of a filter.
    conditions.Row({Int(1), Int(2), Int(12), Text("("), Int(0), Text(std::to_string(kProduction)),
                    Null(), Int(1)});
    conditions.Row({Int(2), Int(2), Int(1001), Null(), Int(3), Text("5000"), Text(")"), Null()});
    conditions.Row({Int(3), Int(3), Int(10), Null(), Int(9), Null(), Null(), Null()});
    {
      // Filter 4: department 05 with its areas, duty 经理 or 主管. Filter 5: tax rate and
      // taxable income. Filter 6: cost centre, department number, membership and level.
      // Filter 7: payroll items, name, employee group, bank, Boolean and date properties.
      struct Condition {
        // A nullptr in left, value or right and a 0 in more are written as Null.
        int filter, prop;
        const char* left;
        int comp;
        const char* value;
        const char* right;
        int more;  // 0: none
      };
      // Kept in expression order, with brackets balanced inside each filter; filter 4 opens one in
      // each of its first two rows and closes both in the third. The last row of each filter has
      // more = 0.
      static constexpr std::array<Condition, 17> kConditions = {{
          {4, 12, "(", 0, "11", nullptr, 1},
          {4, 7, "(", 0, "经理", nullptr, 2},
          {4, 7, nullptr, 0, "主管", "))", 0},
          {5, 513, nullptr, 3, "0.2", nullptr, 2},
          {5, 501, nullptr, 2, "20000", nullptr, 0},
          {6, 606, nullptr, 9, nullptr, nullptr, 1},
          {6, 601, nullptr, 6, "04", nullptr, 1},
          {6, 7777, nullptr, 0, "0", nullptr, 1},
          {6, 7779, nullptr, 5, "3", nullptr, 0},
          {7, 1001, "(", 3, "10000", nullptr, 2},
          {7, 1011, nullptr, 0, "否", ")", 1},
          {7, 82, "(", 7, "王", nullptr, 2},
          {7, 11, nullptr, 1, "临时工", ")", 1},
          {7, 13, nullptr, 6, "银行", nullptr, 1},
          {7, 18, nullptr, 0, "否", nullptr, 3},
          {7, 9, nullptr, 4, "2000-01-01", nullptr, 1},
          {7, 606, nullptr, 9, nullptr, nullptr, 0},
      }};
      // Needed because a std::string must not be constructed from a null pointer.
      auto text = [](const char* t) { return t ? Text(t) : Null(); };
      // Continues after the three entries written by hand above, so the 17 conditions get the ids
      // 4 to 20. Another row above means raising this start.
      int entry = 4;
      for (const Condition& c : kConditions) {
        conditions.Row({Int(entry++), Int(c.filter), Int(c.prop), text(c.left), Int(c.comp),
                        text(c.value), text(c.right), c.more ? Int(c.more) : Null()});
      }
    }
    conditions.End();

    Out sorts(sink_, "t_PASortItem",
              {{"FEntryID", K::kInteger},
               {"FFilterID", K::kInteger},
               {"FPROPID", K::kInteger},
               {"FSortAsc", K::kInteger}});
    // Sorting refers to a filter and a property; a filter may have several rows or none, as
    // filters 3 and 6 do here.
    sorts.Row({Int(1), Int(2), Int(81), Int(1)});
    sorts.Row({Int(2), Int(2), Int(1001), Int(0)});
    sorts.Row({Int(3), Int(1), Int(601), Int(1)});
    sorts.Row({Int(4), Int(4), Int(606), Int(1)});
    sorts.Row({Int(5), Int(4), Int(1001), Int(0)});
    sorts.Row({Int(6), Int(5), Int(501), Int(0)});
    sorts.Row({Int(7), Int(7), Int(12), Int(1)});
    sorts.Row({Int(8), Int(7), Int(82), Int(1)});
    sorts.End();

    Out classes(sink_, "t_PAFilterPama", {{"FFilterID", K::kInteger}, {"FClsID", K::kInteger}});
    // Pairs of filter and payroll class; the class ids are those written to T_PA_pama.
    for (auto [f, c] : std::array<std::pair<int, int>, 11>{{{1, 1},
                                                            {1, 2},
                                                            {2, 1},
                                                            {3, 1},
                                                            {3, 3},
                                                            {4, 1},
                                                            {4, 2},
                                                            {5, 1},
                                                            {6, 1},
                                                            {6, 3},
                                                            {7, 2}}}) {
      classes.Row({Int(f), Int(c)});
    }
    classes.End();
  }

  const DemoOptions& o_;
  RowSink& sink_;
  Rng rng_;
  // Separate from rng_ so that records can be given GUIDs without moving the amounts.
  Rng guid_rng_;
  std::vector<Period> periods_;
  // Set by MakePeriods: the number within the year, starting at 1, and below it the position in
  // periods_, starting at 0.
  int current_period_ = 1;
  int current_index_ = 0;
  std::vector<Person> people_;
  std::vector<std::string> cost_center_guids_;
  // Personal shares of the insurance types of kPayrollInsTypes, per employee and period.
  std::vector<std::array<int64_t, 4>> personal_share_;
};

}  // namespace

void CheckDemoOptions(const DemoOptions& o) {
  auto fail = [](const std::string& what) {
    Raise(err::kInvalidCall, "orv.DemoDatabase", "demo option out of range: " + what);
  };
  if (o.employees < 0 || o.employees > 100000) fail("employees must be 0..100000");
  if (o.years < 1 || o.years > 50) fail("years must be 1..50");
  // With at most 50 years the highest year is 9049, so dates keep the four-digit year that
  // DateText and the other date texts rely on.
  if (o.first_year < 1900 || o.first_year > 9000) fail("first_year must be 1900..9000");
  if (o.periods_per_year < 1 || o.periods_per_year > 366) fail("periods_per_year must be 1..366");
}

void GenerateDemoRows(const DemoOptions& options, RowSink& sink) {
  // BuildDemoDatabase has checked the options before, but callers with a sink of their own come
  // here directly. The generator itself relies on the ranges, for instance when it divides by
  // periods_per_year.
  CheckDemoOptions(options);
  Generator(options, sink).Run();
}

}  // namespace orv::demo::detail
