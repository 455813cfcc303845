/*
 * Runs commands against a temporary SQLite database and checks what goes in as parameters and what
 * comes back as recordsets, output values or errors. Most tests take a command from TextCommand,
 * append parameters in the order of the question marks and then call Execute; values are matched
 * to placeholders by position, so their names are mostly empty. A command and the direct
 * statements of a test share the connection cn_, so one can check what the other stored. Procedure
 * tests first write a definition row, then call it by name with the command type changed.
 */
#include "data_fixture.h"
#include "platform/dialect/dialect.h"

namespace orv::ado::testing {
namespace {

class CommandTest : public TempDatabase {
 protected:
  // TempDatabase is set up before OpenConnection is called on it. Table t has a declared datetime
  // column, which the date tests rely on to get dates back rather than texts.
  void SetUp() override {
    TempDatabase::SetUp();
    cn_ = OpenConnection();
    cn_->Execute("create table t (id integer, name varchar(30), born datetime)");
  }
  // Gives a command bound to cn_ with no parameters yet; the caller appends them and runs it.
  // Tests of procedures start from it too and change the command type afterwards. A timeout of 0
  // means, in ADO, waiting without limit.
  std::shared_ptr<Command> TextCommand(std::string sql) {
    auto cmd = std::make_shared<Command>();
    cmd->SetActiveConnection(cn_);
    cmd->SetCommandType(adCmdText);
    cmd->SetCommandTimeout(0);
    cmd->SetCommandText(std::move(sql));
    return cmd;
  }
  std::shared_ptr<Connection> cn_;
};

TEST_F(CommandTest, TextParametersRoundTripQuotesQuestionMarksAndChinese) {
  // The names get the ids 1 to 6 in this order, so names[i - 1] is the text expected for id i.
  const std::string names[] = {"O'Brien", "say \"hi\"; drop table t; --", "a ? b", "王小明", "",
                               "社保'?\""};
  int32_t id = 0;
  for (const auto& name : names) {
    auto cmd = TextCommand("insert into t (id, name) values (?, ?)");
    cmd->GetParameters().Append(cmd->CreateParameter("", adInteger, adParamInput, 0, ++id));
    cmd->GetParameters().Append(cmd->CreateParameter("", adVarWChar, adParamInput, 30, name));
    // An insert produces no rows, and Execute then returns a null pointer, not an empty recordset.
    EXPECT_EQ(cmd->Execute(), nullptr);
  }
  auto select = TextCommand("select name from t where id = ?");
  select->GetParameters().Append(select->CreateParameter("", adInteger, adParamInput, 0, 0));
  for (int32_t i = 1; i <= id; ++i) {
    // One command runs for every id with only the parameter's value changed, so a value kept from
    // the run before would show as the wrong name.
    select->GetParameters().Item(0)->SetValue(i);
    auto rs = select->Execute();
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->ValueAt(0), Variant(names[i - 1]));
  }
  // Looking up by a text parameter finds the row with exactly that text.
  auto by_name = TextCommand("select id from t where name = ?");
  by_name->GetParameters().Append(
      by_name->CreateParameter("", adVarChar, adParamInput, 30, "社保'?\""));
  // The text looked up is the last of the six names, hence id 6.
  EXPECT_EQ(by_name->Execute()->ValueAt(0), Variant(6));
  // Also shows that the name holding "drop table t" was stored as a value: the table still exists
  // with its six rows.
  EXPECT_EQ(cn_->Execute("select count(*) from t")->ValueAt(0), Variant(id));
}

TEST_F(CommandTest, DateParametersAreStoredInOneCanonicalTextForm) {
  auto insert = TextCommand("insert into t (id, born) values (1, ?)");
  insert->GetParameters().Append(
      insert->CreateParameter("", adDBTimeStamp, adParamInput, 0, Date::FromParts(2026, 3, 15)));
  insert->Execute();
  // The expression born || '' has no declared column type in SQLite, so it shows the stored text
  // as it stands, while the plain column comes back as a date.
  auto rs = cn_->Execute("select born || '' as raw, born from t");
  EXPECT_EQ(rs->ValueAt(0), Variant("2026-03-15 00:00:00"));
  EXPECT_EQ(rs->ValueAt(1), Variant(Date::FromParts(2026, 3, 15)));
  // A date parameter matches the stored literal form.
  cn_->Execute("insert into t (id, born) values (2, '2026-03-16 08:30:00')");
  auto find = TextCommand("select id from t where born = ?");
  // SQLite compares the two sides as texts here. 8:30 without seconds must therefore be bound as
  // 08:30:00, padded like the literal, or no row is found.
  find->GetParameters().Append(find->CreateParameter("", adDBTimeStamp, adParamInput, 0,
                                                     Date::FromParts(2026, 3, 16, 8, 30)));
  auto found = find->Execute();
  ASSERT_EQ(found->RecordCount(), 1);
  EXPECT_EQ(found->ValueAt(0), Variant(2));
  // A text value for a date parameter is converted first.
  find->GetParameters().Item(0)->SetValue("2026-03-15");
  // Bound unconverted, "2026-03-15" would not equal the stored "2026-03-15 00:00:00" of id 1.
  EXPECT_EQ(find->Execute()->ValueAt(0), Variant(1));
}

TEST_F(CommandTest, NullAndEmptyParametersBindAsNull) {
  auto insert = TextCommand("insert into t (id, name, born) values (?, ?, ?)");
  insert->GetParameters().Append(insert->CreateParameter("", adInteger, adParamInput, 0, 1));
  insert->GetParameters().Append(
      insert->CreateParameter("", adVarChar, adParamInput, 30, Variant::Null()));
  // No value is passed here, so the parameter stays Empty, which is a different state from the
  // Null given to the name above.
  insert->GetParameters().Append(insert->CreateParameter("", adDBTimeStamp, adParamInput, 0));
  insert->Execute();
  // The test for Null is made in SQL, so an empty text stored by mistake cannot pass for Null when
  // it is read back.
  auto rs = cn_->Execute(
      "select case when name is null then 1 else 0 end, case when born is null then 1 else 0 end "
      "from t");
  EXPECT_EQ(rs->ValueAt(0), Variant(1));
  EXPECT_EQ(rs->ValueAt(1), Variant(1));
}

// Size is a limit in characters and is checked when the command runs: creating and appending a
// parameter that is too long raises nothing, Execute does.
TEST_F(CommandTest, TextLongerThanItsParameterSizeIsRefused) {
  struct Case {
    int32_t type;
    int32_t size;
    std::string value;
    bool refused;
  };
  const Case cases[] = {
      {adVarChar, 5, "abcde", false},
      {adVarChar, 5, "abcdef", true},
      {adVarWChar, 5, "abcdef", true},
      {adVarChar, 5, "社会保险费", false},  // five characters, fifteen bytes
      {adVarChar, 5, "社会保险费用", true},
      {adVarChar, 0, std::string(10000, 'x'), false},  // no size: no limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 20));
    auto cmd = TextCommand("select ?");
    cmd->GetParameters().Append(
        cmd->CreateParameter("@Name", c.type, adParamInput, c.size, c.value));
    if (c.refused) {
      ComError e = Raised([&] { cmd->Execute(); });
      EXPECT_EQ(e.number(), adErrParameterTooLong);
      // The message has to name the parameter but must not repeat the value that was refused.
      EXPECT_NE(e.description().find("@Name"), std::string::npos) << e.description();
      EXPECT_EQ(e.description().find(c.value), std::string::npos) << e.description();
      // Three cases are refused on the same connection and the count is 1 after each, so errors of
      // an earlier run must not pile up.
      EXPECT_EQ(cn_->GetErrors().Count(), 1);
    } else {
      EXPECT_EQ(cmd->Execute()->ValueAt(0), Variant(c.value));
    }
  }
}

TEST_F(CommandTest, ParametersCanBeAppendedCountedDeletedAndRead) {
  Command cmd;
  Parameters& ps = cmd.GetParameters();
  ps.Append(cmd.CreateParameter("a", adInteger, adParamInput, 0, 1));
  ps.Append(cmd.CreateParameter("b", adVarChar, adParamOutput, 30));
  ps.Append(cmd.CreateParameter("c", adDBTimeStamp, adParamInput, 0, Date::FromParts(2026, 1, 1)));
  EXPECT_EQ(ps.Count(), 3);
  ps.Delete(0);
  // Deleting index 0 moves the others down: b is now 0, c is 1, and index 2 is past the end.
  EXPECT_EQ(ps.Count(), 2);
  EXPECT_EQ(ps.Item(0)->Name(), "b");
  EXPECT_EQ(ps.Item(0)->Direction(), adParamOutput);
  EXPECT_EQ(ps.Item(0)->Size(), 30);
  EXPECT_EQ(ps.Item(1)->Type(), adDBTimeStamp);
  EXPECT_EQ(Raised([&] { ps.Item(2); }).number(), err::kSubscriptRange);
  EXPECT_EQ(Raised([&] { ps.Delete(-1); }).number(), err::kSubscriptRange);
  // A direction that does not exist is refused on creation, before any Append or Execute.
  EXPECT_THROW(cmd.CreateParameter("x", adInteger, 9), ComError);
}

TEST_F(CommandTest, CommandWithoutConnectionOrTextIsRefused) {
  Command orphan;
  // The text is set so that the missing connection is the only reason left for the refusal.
  orphan.SetCommandText("select 1");
  EXPECT_EQ(Raised([&] { orphan.Execute(); }).number(), adErrInvalidConnection);
  // Text made only of blanks counts as no text.
  for (const char* text : {"", "  "}) {
    auto cmd = TextCommand(text);
    ComError e = Raised([&] { cmd->Execute(); });
    EXPECT_EQ(e.number(), adErrNoCommandText);
    EXPECT_EQ(e.description(), "Command text was not set for the command object.");
  }
  auto proc = TextCommand("");
  proc->SetCommandType(adCmdStoredProc);
  EXPECT_EQ(Raised([&] { proc->Execute(); }).number(), adErrNoCommandText);
}

TEST_F(CommandTest, MorePlaceholdersThanParametersIsAnError) {
  auto cmd = TextCommand("select ?, ?");
  cmd->GetParameters().Append(cmd->CreateParameter("", adInteger, adParamInput, 0, 1));
  // The second placeholder must not be bound silently as Null. Only a nonzero number and at least
  // one recorded error are required; the exact code is left open.
  ComError e = Raised([&] { cmd->Execute(); });
  EXPECT_NE(e.number(), 0);
  EXPECT_GE(cn_->GetErrors().Count(), 1);
}

// Stored procedures on SQLite are emulated from a definition row.
TEST_F(CommandTest, StoredProcedureFillsOutputAndReturnValues) {
  // The rest of the test makes sense only if the dialect emulates procedures, so it stops here
  // otherwise.
  ASSERT_TRUE(dialect::DialectForDbms(cn_->DbmsName())->EmulatesProcedures());
  const std::string table = dialect::kSqliteProcedureTable;
  cn_->Execute(dialect::kSqliteProcedureTableDdl);
  auto define = TextCommand("insert into " + table + " (FName, FParams, FBody) values (?, ?, ?)");
  define->GetParameters().Append(
      define->CreateParameter("", adVarChar, adParamInput, 0, "sp_Twice"));
  define->GetParameters().Append(define->CreateParameter(
      "", adVarChar, adParamInput, 0, "@n int, @twice int output, @label varchar(30) output"));
  // With @n = 21 this body sets @twice to 42 and @label to 'n=21' and returns 22, the three values
  // checked after the call.
  define->GetParameters().Append(define->CreateParameter(
      "", adVarChar, adParamInput, 0,
      "set @twice = @n * 2\nset @label = 'n=' + convert(varchar(10), @n)\nreturn @n + 1"));
  define->Execute();

  auto call = std::make_shared<Command>();
  call->SetActiveConnection(cn_);
  call->SetCommandType(adCmdStoredProc);
  call->SetCommandText("sp_Twice");
  Parameters& ps = call->GetParameters();
  // The return value goes first, ahead of the declared parameters, which follow in the order of
  // the definition: @n, @twice, @label. Results are written back into these same parameter
  // objects.
  ps.Append(call->CreateParameter("", adInteger, adParamReturnValue, 0));
  ps.Append(call->CreateParameter("", adInteger, adParamInput, 0, 21));
  ps.Append(call->CreateParameter("", adInteger, adParamOutput, 0));
  ps.Append(call->CreateParameter("", adVarChar, adParamOutput, 30));
  call->Execute();
  EXPECT_EQ(ps.Item(0)->Value(), Variant(22));
  EXPECT_EQ(ps.Item(2)->Value(), Variant(42));
  EXPECT_EQ(ps.Item(3)->Value(), Variant("n=21"));

  call->SetCommandText("sp_Missing");
  ComError e = Raised([&] { call->Execute(); });
  EXPECT_NE(e.description().find("sp_Missing"), std::string::npos) << e.description();
}

TEST_F(CommandTest, StoredProcedureIsFoundInAnyCaseAndReturnsItsRows) {
  cn_->Execute(dialect::kSqliteProcedureTableDdl);
  cn_->Execute("insert into t (id, name) values (1, 'a')");
  cn_->Execute("insert into t (id, name) values (2, 'b')");
  auto define = TextCommand(std::string("insert into ") + dialect::kSqliteProcedureTable +
                            " (FName, FParams, FBody) values (?, ?, ?)");
  // The three values fill FName, FParams and FBody in that order.
  for (const char* v : {"sp_Names", "@from int", "select name from t where id >= @from"}) {
    define->GetParameters().Append(define->CreateParameter("", adVarChar, adParamInput, 0, v));
  }
  define->Execute();
  // Letter case, the dbo prefix and square brackets make no difference to which definition is
  // found.
  for (const char* name : {"sp_Names", "SP_NAMES", "dbo.sp_Names", "[dbo].[sp_names]"}) {
    SCOPED_TRACE(name);
    auto call = TextCommand(name);
    call->SetCommandType(adCmdStoredProc);
    call->GetParameters().Append(call->CreateParameter("", adInteger, adParamInput, 0, 1));
    auto rs = call->Execute();
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->ValueAt(0), Variant("a"));
  }
  // The command text has to be a procedure name and nothing more. With a second statement behind
  // it the call is refused as a whole, and t keeps its two rows.
  auto bad = TextCommand("sp_Names; drop table t");
  bad->SetCommandType(adCmdStoredProc);
  EXPECT_EQ(Raised([&] { bad->Execute(); }).number(), adErrErrorsInCommand);
  EXPECT_EQ(cn_->Execute("select count(*) from t")->ValueAt(0), Variant(2));
}

}  // namespace
}  // namespace orv::ado::testing
