// Recordset (client-side: every row in memory), Fields and Field.
#include "platform/data/connection_impl.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orv::ado {

namespace {

[[noreturn]] void NoCurrentRecord() {
  Raise(adErrNoCurrentRecord, "Recordset",
        "Either BOF or EOF is True, or the current record has been deleted. Requested "
        "operation requires a current record.");
}

}  // namespace

// --- Field, Fields ---------------------------------------------------------------------

const std::string& Field::Name() const {
  // Looked up through the recordset at each call, so a Field follows the columns loaded now and
  // not those of the time it was made.
  return rs_->Columns().at(static_cast<size_t>(index_)).name;
}

const Variant& Field::Value() const { return rs_->ValueAt(index_); }

int32_t Field::Type() const { return rs_->Columns().at(static_cast<size_t>(index_)).type; }

int32_t Fields::Count() const { return static_cast<int32_t>(rs_->Columns().size()); }

// The position counts from 0. The Field also gets a shared_ptr to the recordset, which is empty
// when no shared_ptr owns the recordset.
std::shared_ptr<Field> Fields::Item(int32_t index) const {
  if (index < 0 || index >= Count()) Raise(err::kSubscriptRange, "Fields");
  return std::shared_ptr<Field>(new Field(rs_, index, rs_->weak_from_this().lock()));
}

std::shared_ptr<Field> Fields::Item(std::string_view name) const {
  int32_t index = rs_->ColumnIndex(name);
  if (index < 0) {
    Raise(adErrItemNotFound, "Fields",
          "Item cannot be found in the collection corresponding to the requested name or "
          "ordinal.");
  }
  return std::shared_ptr<Field>(new Field(rs_, index, rs_->weak_from_this().lock()));
}

// --- Recordset -------------------------------------------------------------------------

Recordset::Recordset() : fields_(new Fields(this)) {}

// The returned pointer addresses fields_ but counts references on the recordset, because Fields
// reaches back to it through a plain pointer. A recordset that no shared_ptr owns hands out
// fields_ itself, and must then outlive its users.
std::shared_ptr<Fields> Recordset::FieldsRef() {
  ObjectRef self = weak_from_this().lock();
  if (!self) return fields_;
  return std::shared_ptr<Fields>(self, fields_.get());  // shares the recordset's lifetime
}

void Recordset::require_open() const {
  if (!open_) {
    Raise(adErrObjectClosed, "Recordset", "Operation is not allowed when the object is closed.");
  }
}

void Recordset::Open(std::string_view source, const Variant& active_connection,
                     int32_t /*cursor_type*/, int32_t /*lock_type*/, int32_t options) {
  // Every cursor and lock type gives the same here: a static, read-only copy of the rows.
  if (open_) {
    Raise(adErrObjectOpen, "Recordset", "Operation is not allowed when the object is open.");
  }
  std::shared_ptr<Connection> cn;
  if (active_connection.is_string()) {
    // A private connection, closed again when the rows are read.
    cn = std::make_shared<Connection>();
    cn->Open(*active_connection.get_if<std::string>());
    cn->SetCursorLocation(adUseClient);
  } else if (active_connection.is_object()) {
    // An object of another class is refused, while a null object passes and falls back to active_
    // below.
    cn = As<Connection>(active_connection.to_object());
    if (!cn && active_connection.to_object()) {
      Raise(adErrInvalidArgument, "Recordset",
            "Arguments are of the wrong type, are out of acceptable range, or are in conflict "
            "with one another.");
    }
  }
  if (!cn) cn = active_;
  detail::RequireOpen(cn.get());
  Errors& errors = cn->GetErrors();
  // Cleared before the run, so that the connection's errors afterwards belong to this statement
  // alone.
  errors.Clear();
  std::shared_ptr<Recordset> rows;
  // The blank-source check sits inside the try so that its error, too, is recorded on the
  // connection before it reaches the caller.
  try {
    if (detail::IsBlank(source)) detail::RaiseNoCommandText(*cn);
    // The low four bits carry the command type and higher bits are flags: with ADO's value 4 for
    // adCmdStoredProc, options 0x84 still gives 0x84 & 0xF = 4.
    if (options != adCmdUnspecified && (options & 0xF) == adCmdStoredProc) {
      rows = detail::RunProcedure(*cn, source, {}, cn->CommandTimeout());
    } else {
      rows = detail::RunBatch(*cn, source, {}, cn->CommandTimeout());
    }
  } catch (const ComError& e) {
    detail::RecordRaised(errors, e);
    throw;
  }
  // A statement that returns no rows leaves the recordset closed.
  if (!rows) return;
  LoadColumns(std::move(rows->columns_), std::move(rows->data_));
}

// Closing twice raises, as require_open comes first. active_ is kept, so a later Open without a
// connection can use it again.
void Recordset::Close() {
  require_open();
  open_ = false;
  columns_.clear();
  data_.clear();
  row_total_ = 0;
  current_.clear();
  current_row_.clear();
  pos_ = 0;
}

// pos_ runs from -1 (before the first row) to row_total_ (after the last). With 3 rows, 0 to 2 are
// records, -1 is BOF and 3 is EOF; with no rows both ends are true at once.
bool Recordset::Eof() const {
  require_open();
  return row_total_ == 0 || pos_ >= static_cast<int32_t>(row_total_);
}

bool Recordset::Bof() const {
  require_open();
  return row_total_ == 0 || pos_ < 0;
}

// Raising at EOF keeps pos_ from passing row_total_. From BOF the step leads to the first row, -1
// to 0.
void Recordset::MoveNext() {
  if (Eof()) NoCurrentRecord();
  ++pos_;
}

// The mirror of MoveNext: from EOF it leads to the last row, and pos_ never falls below -1.
void Recordset::MovePrevious() {
  if (Bof()) NoCurrentRecord();
  --pos_;
}

void Recordset::MoveFirst() {
  require_open();
  if (row_total_ == 0) NoCurrentRecord();
  pos_ = 0;
}

void Recordset::MoveLast() {
  require_open();
  if (row_total_ == 0) NoCurrentRecord();
  pos_ = static_cast<int32_t>(row_total_) - 1;
}

int32_t Recordset::RecordCount() const {
  require_open();
  return static_cast<int32_t>(row_total_);
}

// Replaces whatever was loaded, open or not. All rows are checked before a member changes, so a
// bad row leaves the recordset as it was.
void Recordset::Load(std::vector<ColumnInfo> columns, std::vector<std::vector<Variant>> rows) {
  for (const auto& row : rows) {
    if (row.size() != columns.size()) {
      Raise(err::kInvalidCall, "Recordset", "Every row must have one value per column.");
    }
  }
  std::vector<ColumnStore> data(columns.size());
  for (auto& column : data) column.reserve(rows.size());
  for (auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) data[c].Append(row[c]);
    row = {};  // hand back the row's memory at once
  }
  if (columns.empty()) {
    // No column to count the rows by: keep the count alone.
    columns_ = std::move(columns);
    data_.clear();
    row_total_ = rows.size();
  } else {
    columns_ = std::move(columns);
    data_ = std::move(data);
    row_total_ = data_.front().size();
  }
  current_.assign(columns_.size(), Variant());
  // -1 marks a column whose value has not been read yet. It cannot be taken for the BOF position,
  // since ValueAt refuses that before it compares.
  current_row_.assign(columns_.size(), -1);
  pos_ = 0;
  open_ = true;
}

// Takes over whole columns without building rows. Unlike Load, it has no row count to keep when
// there are no columns, so row_total_ is then 0.
void Recordset::LoadColumns(std::vector<ColumnInfo> columns, std::vector<ColumnStore> data) {
  if (data.size() != columns.size()) {
    Raise(err::kInvalidCall, "Recordset", "Every column must have its values.");
  }
  for (const auto& column : data) {
    if (column.size() != data.front().size()) {
      Raise(err::kInvalidCall, "Recordset", "Every column must have one value per row.");
    }
  }
  row_total_ = data.empty() ? 0 : data.front().size();
  columns_ = std::move(columns);
  data_ = std::move(data);
  current_.assign(columns_.size(), Variant());
  current_row_.assign(columns_.size(), -1);
  pos_ = 0;
  open_ = true;
}

// Builds a full copy of the data, one Variant per cell, whatever the current position. A closed
// recordset gives an empty list, as Close sets row_total_ to 0.
std::vector<std::vector<Variant>> Recordset::Rows() const {
  std::vector<std::vector<Variant>> rows(row_total_);
  for (size_t r = 0; r < rows.size(); ++r) {
    rows[r].reserve(data_.size());
    for (const auto& column : data_) rows[r].push_back(column.Get(r));
  }
  return rows;
}

Variant Recordset::Cell(size_t row, size_t column) const {
  if (column >= data_.size() || row >= row_total_) Raise(err::kSubscriptRange, "Recordset");
  return data_[column].Get(row);
}

const ColumnStore& Recordset::Data(size_t column) const {
  if (column >= data_.size()) Raise(err::kSubscriptRange, "Recordset");
  return data_[column];
}

// Builds a Variant only on the first read of a column at a row, then returns the same one. The
// reference is into current_: reading that column at another row overwrites it, and Close or a new
// load ends it. Being const does not make this a pure read, as the cache is written.
const Variant& Recordset::ValueAt(int32_t column) const {
  require_open();
  if (column < 0 || column >= static_cast<int32_t>(columns_.size())) {
    Raise(err::kSubscriptRange, "Recordset");
  }
  if (Eof() || Bof()) NoCurrentRecord();
  const size_t c = static_cast<size_t>(column);
  if (current_row_[c] != pos_) {
    current_[c] = data_[c].Get(static_cast<size_t>(pos_));
    current_row_[c] = pos_;
  }
  return current_[c];
}

// Letter case is ignored, and of several columns with one name the first wins.
int32_t Recordset::ColumnIndex(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (EqualsNoCase(columns_[i].name, name)) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace orv::ado
