// Late-bound members of the data-access objects: the few that callers reach by name.
#include "platform/data/ado.h"
#include "platform/runtime/error.h"

namespace orv::ado {

namespace {

// The cast is unchecked, so a handler may only run on an object of the class whose members()
// returned its table. Calling one with another object is undefined behaviour.
template <class T>
T& Self(Object& o) {
  return static_cast<T&>(o);
}

// An empty object reference, which a caller can tell from the empty Variant that a method without
// a result returns.
ObjectRef Nothing() { return ObjectRef(); }

// The shared reference of an object owned by `owner`, keeping the owner alive.
template <class T>
ObjectRef Owned(Object& owner, T& member) {
  // The lock yields null when no shared_ptr holds the owner, for example an object on the stack.
  // That raises here, because a reference to the member could then outlive it.
  ObjectRef o = owner.weak_from_this().lock();
  if (!o) Raise(err::kObjectNotSet, owner.type_name());
  // The aliasing constructor shares the owner's reference count but points at the member. A caller
  // that keeps only cn.Properties therefore keeps the whole connection alive.
  return ObjectRef(o, &member);
}

// Adapts a getter that takes just the object to the table's common handler signature. The
// parameter list is empty and the arguments are ignored.
MemberInfo Get(DispId id, std::string name, std::function<Variant(Object&)> fn) {
  return {id,
          std::move(name),
          InvokeKind::PropertyGet,
          {},
          [fn = std::move(fn)](Object& self, std::vector<Variant>&) { return fn(self); }};
}

// Like Get, but for an action: it runs the function and answers with an empty Variant, since every
// handler must return one.
MemberInfo Method(DispId id, std::string name, std::function<void(Object&)> fn) {
  return {id,
          std::move(name),
          InvokeKind::Method,
          {},
          [fn = std::move(fn)](Object& self, std::vector<Variant>&) -> Variant {
            fn(self);
            return {};
          }};
}

}  // namespace

// The static table is built on the first call and then shared by all objects of the class, so its
// handlers hold no object and receive it on each call. The returned pointer stays valid until the
// program ends. The other members() functions below work the same way.
const MemberTable* Error::members() const {
  static const MemberTable table{
      Get(0, "Description", [](Object& o) { return Variant(Self<Error>(o).Description()); }),
      Get(1, "Number", [](Object& o) { return Variant(Self<Error>(o).Number()); }),
      Get(2, "Source", [](Object& o) { return Variant(Self<Error>(o).Source()); }),
      Get(3, "NativeError", [](Object& o) { return Variant(Self<Error>(o).NativeError()); }),
      Get(4, "SQLState", [](Object& o) { return Variant(Self<Error>(o).SQLState()); }),
  };
  return &table;
}

const MemberTable* Errors::members() const {
  static const MemberTable table{
      {0,
       "Item",
       InvokeKind::Method,
       {{"Index"}},
       [](Object& o, std::vector<Variant>& a) -> Variant {
         // The index is zero-based: with two errors, 0 and 1 are valid, and 2 or -1 raises the
         // subscript error in Errors::Item.
         return Variant(Self<Errors>(o).Item(a[0].to_i4()));
       }},
      Get(1, "Count", [](Object& o) { return Variant(Self<Errors>(o).Count()); }),
      Method(2, "Clear", [](Object& o) { Self<Errors>(o).Clear(); }),
  };
  return &table;
}

// Both entries are getters, so a property cannot be assigned by name.
const MemberTable* Property::members() const {
  static const MemberTable table{
      Get(0, "Value", [](Object& o) { return Self<Property>(o).Value(); }),
      Get(1, "Name", [](Object& o) { return Variant(Self<Property>(o).Name()); }),
  };
  return &table;
}

const MemberTable* Properties::members() const {
  static const MemberTable table{
      {0,
       "Item",
       InvokeKind::Method,
       {{"Index"}},
       [](Object& o, std::vector<Variant>& a) -> Variant {
         // The argument is taken as a name and compared without regard to case; an unknown name
         // raises adErrItemNotFound.
         return Variant(Self<Properties>(o).Item(a[0].to_string()));
       }},
      Get(1, "Count", [](Object& o) { return Variant(Self<Properties>(o).Count()); }),
      Method(2, "Refresh", [](Object& o) { Self<Properties>(o).Refresh(); }),
  };
  return &table;
}

// The handlers index their arguments without checking the count. The invoker must therefore fill
// omitted optional arguments from the defaults listed here before it calls: Execute reads a[2] and
// Open reads a[3] even when the caller gave one argument.
const MemberTable* Connection::members() const {
  static const MemberTable table{
      {1,
       "Execute",
       InvokeKind::Method,
       {{"CommandText"}, {"RecordsAffected", true, Variant::Missing()}, {"Options", true, -1}},
       [](Object& o, std::vector<Variant>& a) -> Variant {
         auto rs = Self<Connection>(o).Execute(a[0].to_string(), a[2].to_i4());
         // A statement without rows gives a null recordset, which is passed on as Nothing so that
         // callers can test the result as an object.
         return rs ? Variant(rs) : Variant(Nothing());
       }},
      {2,
       "Open",
       InvokeKind::Method,
       {{"ConnectionString"}, {"UserID", true, ""}, {"Password", true, ""}, {"Options", true, -1}},
       [](Object& o, std::vector<Variant>& a) -> Variant {
         Self<Connection>(o).Open(a[0].to_string(), a[1].to_string(), a[2].to_string(),
                                  a[3].to_i4());
         return {};
       }},
      Method(3, "Close", [](Object& o) { Self<Connection>(o).Close(); }),
      Get(4, "Errors", [](Object& o) { return Variant(Self<Connection>(o).ErrorsRef()); }),
      Get(5, "Properties",
          [](Object& o) {
            // GetProperties gives a plain reference to a part of the connection, so it goes
            // through Owned to get a lifetime of its own.
            auto& cn = Self<Connection>(o);
            return Variant(Owned(cn, cn.GetProperties()));
          }),
      Get(6, "State", [](Object& o) { return Variant(Self<Connection>(o).State()); }),
  };
  return &table;
}

const MemberTable* Field::members() const {
  static const MemberTable table{
      Get(0, "Value", [](Object& o) { return Self<Field>(o).Value(); }),
      Get(1, "Name", [](Object& o) { return Variant(Self<Field>(o).Name()); }),
      Get(2, "Type", [](Object& o) { return Variant(Self<Field>(o).Type()); }),
  };
  return &table;
}

namespace {
// Picks the lookup by the type of the index: a string is a field name, anything else is converted
// to a position. The string "2" thus means a field named 2, not a position. Fields.Item and the
// Recordset's indexed Fields both come here, so they resolve an index alike.
Variant FieldItem(Fields& f, const Variant& index) {
  if (index.is_string()) return Variant(f.Item(std::string_view(*index.get_if<std::string>())));
  return Variant(f.Item(index.to_i4()));
}
}  // namespace

const MemberTable* Fields::members() const {
  static const MemberTable table{
      {0,
       "Item",
       InvokeKind::Method,
       {{"Index"}},
       [](Object& o, std::vector<Variant>& a) -> Variant {
         return FieldItem(Self<Fields>(o), a[0]);
       }},
      Get(1, "Count", [](Object& o) { return Variant(Self<Fields>(o).Count()); }),
  };
  return &table;
}

const MemberTable* Recordset::members() const {
  static const MemberTable table{
      // rs("FName") reads as rs.Fields("FName").
      {0,
       "Fields",
       InvokeKind::PropertyGet,
       {{"Index", true, Variant::Missing()}},
       [](Object& o, std::vector<Variant>& a) -> Variant {
         auto fields = Self<Recordset>(o).FieldsRef();
         // Without an index the collection itself is returned. The test is for a missing argument,
         // so an empty value that was really passed still goes to the field lookup.
         if (a[0].is_missing()) return Variant(fields);
         return FieldItem(*fields, a[0]);
       }},
      Get(1, "EOF", [](Object& o) { return Variant(Self<Recordset>(o).Eof()); }),
      Get(2, "BOF", [](Object& o) { return Variant(Self<Recordset>(o).Bof()); }),
      Method(3, "MoveNext", [](Object& o) { Self<Recordset>(o).MoveNext(); }),
      Method(4, "MoveFirst", [](Object& o) { Self<Recordset>(o).MoveFirst(); }),
      Method(5, "MoveLast", [](Object& o) { Self<Recordset>(o).MoveLast(); }),
      Get(6, "RecordCount", [](Object& o) { return Variant(Self<Recordset>(o).RecordCount()); }),
      Method(7, "Close", [](Object& o) { Self<Recordset>(o).Close(); }),
      Get(8, "State", [](Object& o) { return Variant(Self<Recordset>(o).State()); }),
  };
  return &table;
}

// Value stands twice under id 0 and one name, once for reading and once for writing. Only the
// InvokeKind tells the entries apart, so a lookup must compare it as well.
const MemberTable* Parameter::members() const {
  static const MemberTable table{
      Get(0, "Value", [](Object& o) { return Self<Parameter>(o).Value(); }),
      {0,
       "Value",
       InvokeKind::PropertyPut,
       {},
       [](Object& o, std::vector<Variant>& a) -> Variant {
         // The assigned value is the last argument, so the invoker must pass at least one.
         Self<Parameter>(o).SetValue(a.back());
         return {};
       }},
      Get(1, "Name", [](Object& o) { return Variant(Self<Parameter>(o).Name()); }),
      Get(2, "Type", [](Object& o) { return Variant(Self<Parameter>(o).Type()); }),
      Get(3, "Direction", [](Object& o) { return Variant(Self<Parameter>(o).Direction()); }),
      Get(4, "Size", [](Object& o) { return Variant(Self<Parameter>(o).Size()); }),
  };
  return &table;
}

const MemberTable* Parameters::members() const {
  static const MemberTable table{
      {0,
       "Item",
       InvokeKind::Method,
       {{"Index"}},
       [](Object& o, std::vector<Variant>& a) -> Variant {
         return Variant(Self<Parameters>(o).Item(a[0].to_i4()));
       }},
      Get(1, "Count", [](Object& o) { return Variant(Self<Parameters>(o).Count()); }),
  };
  return &table;
}

// Execute takes no arguments by name; the values to bind come from the command's own Parameters.
// That collection is handed out through Owned and so keeps the command alive.
const MemberTable* Command::members() const {
  static const MemberTable table{
      {1,
       "Execute",
       InvokeKind::Method,
       {},
       [](Object& o, std::vector<Variant>&) -> Variant {
         auto rs = Self<Command>(o).Execute();
         return rs ? Variant(rs) : Variant(Nothing());
       }},
      Get(2, "Parameters",
          [](Object& o) { return Variant(Owned(o, Self<Command>(o).GetParameters())); }),
  };
  return &table;
}

}  // namespace orv::ado
