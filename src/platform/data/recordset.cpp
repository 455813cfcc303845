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
  return rs_->Columns().at(static_cast<size_t>(index_)).name;
}

const Variant& Field::Value() const { return rs_->ValueAt(index_); }

int32_t Field::Type() const { return rs_->Columns().at(static_cast<size_t>(index_)).type; }

int32_t Fields::Count() const { return static_cast<int32_t>(rs_->Columns().size()); }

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
  errors.Clear();
  std::shared_ptr<Recordset> rows;
  try {
    if (detail::IsBlank(source)) detail::RaiseNoCommandText(*cn);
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
  Load(std::move(rows->columns_), std::move(rows->rows_));
}

void Recordset::Close() {
  require_open();
  open_ = false;
  columns_.clear();
  rows_.clear();
  pos_ = 0;
}

bool Recordset::Eof() const {
  require_open();
  return rows_.empty() || pos_ >= static_cast<int32_t>(rows_.size());
}

bool Recordset::Bof() const {
  require_open();
  return rows_.empty() || pos_ < 0;
}

void Recordset::MoveNext() {
  if (Eof()) NoCurrentRecord();
  ++pos_;
}

void Recordset::MovePrevious() {
  if (Bof()) NoCurrentRecord();
  --pos_;
}

void Recordset::MoveFirst() {
  require_open();
  if (rows_.empty()) NoCurrentRecord();
  pos_ = 0;
}

void Recordset::MoveLast() {
  require_open();
  if (rows_.empty()) NoCurrentRecord();
  pos_ = static_cast<int32_t>(rows_.size()) - 1;
}

int32_t Recordset::RecordCount() const {
  require_open();
  return static_cast<int32_t>(rows_.size());
}

void Recordset::Load(std::vector<ColumnInfo> columns, std::vector<std::vector<Variant>> rows) {
  for (const auto& row : rows) {
    if (row.size() != columns.size()) {
      Raise(err::kInvalidCall, "Recordset", "Every row must have one value per column.");
    }
  }
  columns_ = std::move(columns);
  rows_ = std::move(rows);
  pos_ = 0;
  open_ = true;
}

const Variant& Recordset::ValueAt(int32_t column) const {
  require_open();
  if (column < 0 || column >= static_cast<int32_t>(columns_.size())) {
    Raise(err::kSubscriptRange, "Recordset");
  }
  if (Eof() || Bof()) NoCurrentRecord();
  return rows_[static_cast<size_t>(pos_)][static_cast<size_t>(column)];
}

int32_t Recordset::ColumnIndex(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (EqualsNoCase(columns_[i].name, name)) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace orv::ado
