-- ORVPAIns database schema for SQL Server (T-SQL, batches separated by GO).
--
-- Run it once on an empty database, for example with
--   sqlcmd -S <server> -d <database> -i db/sqlserver/schema.sql
-- It creates every table, the stored procedures sp_PeriodFromDate and sp_ObjectInUsed,
-- and the rows that describe the database itself (t_SupportedProc, t_DataTypeInfo).
-- Table and column names, and their meaning, are the same as in db/sqlite/schema.sql.

SET NOCOUNT ON
GO

-- ---------------------------------------------------------------------------------
-- Database facts
-- ---------------------------------------------------------------------------------

CREATE TABLE t_SupportedProc (
  FProcName nvarchar(128) NOT NULL CONSTRAINT PK_SupportedProc PRIMARY KEY
)
GO

CREATE TABLE t_DataTypeInfo (
  FDataType int NOT NULL CONSTRAINT PK_DataTypeInfo PRIMARY KEY,
  FTypeName nvarchar(128) NOT NULL,
  FMaxPrecision int NULL,
  FMinScale smallint NULL,
  FMaxScale smallint NULL,
  FActualType smallint NOT NULL,
  FActualSize int NULL,
  FBindType smallint NOT NULL
)
GO

CREATE TABLE t_SystemProfile (
  FCategory nvarchar(30) NOT NULL,
  FKey nvarchar(30) NOT NULL,
  FValue nvarchar(255) NULL,
  FDescription nvarchar(255) NULL,
  CONSTRAINT PK_SystemProfile PRIMARY KEY (FCategory, FKey)
)
GO

CREATE TABLE T_PeriodDate (
  FYear int NOT NULL,
  FPeriod int NOT NULL,
  FStartDate datetime NOT NULL,
  FEndDate datetime NOT NULL,
  CONSTRAINT PK_PeriodDate PRIMARY KEY (FYear, FPeriod)
)
GO
CREATE INDEX IX_PeriodDate_Dates ON T_PeriodDate (FStartDate, FEndDate)
GO

-- ---------------------------------------------------------------------------------
-- Users, groups and rights (groups are rows of t_user too)
-- ---------------------------------------------------------------------------------

CREATE TABLE t_user (
  FUserID int NOT NULL CONSTRAINT PK_user PRIMARY KEY,
  FName nvarchar(80) NOT NULL,
  FDescription nvarchar(255) NULL,
  FDataVokeType smallint NULL,
  FPrimaryGroup int NOT NULL CONSTRAINT DF_user_PrimaryGroup DEFAULT 0
)
GO

CREATE TABLE t_Group (
  FGroupID int NOT NULL,
  FUserID int NOT NULL,
  CONSTRAINT PK_Group PRIMARY KEY (FGroupID, FUserID)
)
GO
CREATE INDEX IX_Group_User ON t_Group (FUserID)
GO

CREATE TABLE t_UserItemClassRight (
  FUserID int NOT NULL,
  FItemClassID int NOT NULL,
  FUserItemClassRight int NOT NULL CONSTRAINT DF_UserItemClassRight DEFAULT 0,
  CONSTRAINT PK_UserItemClassRight PRIMARY KEY (FUserID, FItemClassID)
)
GO

CREATE TABLE t_AccessControl (
  FUserID int NOT NULL,
  FObjectType int NOT NULL,
  FObjectID int NOT NULL,
  FAccessMask int NOT NULL CONSTRAINT DF_AccessControl_Mask DEFAULT 0,
  CONSTRAINT PK_AccessControl PRIMARY KEY (FUserID, FObjectType, FObjectID)
)
GO

-- The operation log that the log service writes: one row per entry. It never holds a
-- password (the service masks every password in what it stores).
CREATE TABLE t_Log (
  FLogID int IDENTITY(1, 1) NOT NULL CONSTRAINT PK_Log PRIMARY KEY,
  FTime datetime NOT NULL,
  FUserID int NULL,
  FClientName nvarchar(255) NULL,
  FClientIP nvarchar(64) NULL,
  FKind int NOT NULL CONSTRAINT DF_Log_Kind DEFAULT 0,
  FText nvarchar(max) NULL,
  FDetail nvarchar(max) NULL
)
GO

-- ---------------------------------------------------------------------------------
-- General ledger items and item detail combinations
-- ---------------------------------------------------------------------------------

CREATE TABLE t_ItemClass (
  FItemClassID int NOT NULL CONSTRAINT PK_ItemClass PRIMARY KEY,
  FNumber nvarchar(30) NOT NULL,
  FName nvarchar(80) NOT NULL,
  FSQLTableName nvarchar(128) NULL,
  FVersion int NOT NULL CONSTRAINT DF_ItemClass_Version DEFAULT 0
)
GO

CREATE TABLE t_Item (
  FItemID int NOT NULL CONSTRAINT PK_Item PRIMARY KEY,
  FItemClassID int NOT NULL,
  FNumber nvarchar(80) NOT NULL,
  FName nvarchar(80) NOT NULL
)
GO
CREATE INDEX IX_Item_Class ON t_Item (FItemClassID, FNumber)
GO

CREATE TABLE t_ItemDetail (
  FDetailID int IDENTITY(1, 1) NOT NULL CONSTRAINT PK_ItemDetail PRIMARY KEY,
  FDetailCount int NOT NULL CONSTRAINT DF_ItemDetail_Count DEFAULT 0,
  F1 int NOT NULL CONSTRAINT DF_ItemDetail_F1 DEFAULT 0,
  F2 int NOT NULL CONSTRAINT DF_ItemDetail_F2 DEFAULT 0,
  F3 int NOT NULL CONSTRAINT DF_ItemDetail_F3 DEFAULT 0
)
GO

CREATE TABLE t_ItemDetailV (
  FDetailID int NOT NULL,
  FItemClassID int NOT NULL,
  FItemID int NOT NULL,
  CONSTRAINT PK_ItemDetailV PRIMARY KEY (FDetailID, FItemClassID)
)
GO
CREATE INDEX IX_ItemDetailV_Item ON t_ItemDetailV (FItemClassID, FItemID)
GO

-- ---------------------------------------------------------------------------------
-- Payroll items: employees (class 1), departments (2), banks (81)
-- ---------------------------------------------------------------------------------

CREATE TABLE t_PA_ItemClass (
  FItemClassID int NOT NULL CONSTRAINT PK_PA_ItemClass PRIMARY KEY,
  FNumber nvarchar(30) NOT NULL,
  FName nvarchar(80) NOT NULL,
  FSQLTableName nvarchar(128) NULL,
  FVersion int NOT NULL CONSTRAINT DF_PA_ItemClass_Version DEFAULT 0
)
GO

CREATE TABLE t_PA_Item (
  FItemID int NOT NULL CONSTRAINT PK_PA_Item PRIMARY KEY,
  FItemClassID int NOT NULL,
  FNumber nvarchar(80) NOT NULL,
  FName nvarchar(80) NOT NULL,
  FFullName nvarchar(255) NULL,
  FParentID int NOT NULL CONSTRAINT DF_PA_Item_Parent DEFAULT 0,
  FLevel smallint NOT NULL CONSTRAINT DF_PA_Item_Level DEFAULT 1,
  FDetail smallint NOT NULL CONSTRAINT DF_PA_Item_Detail DEFAULT 1
)
GO
CREATE INDEX IX_PA_Item_Class ON t_PA_Item (FItemClassID, FNumber)
GO

CREATE TABLE t_PA_Emp (
  FItemID int NOT NULL CONSTRAINT PK_PA_Emp PRIMARY KEY,
  FItemDepID int NULL,
  FBankID int NULL,
  FEmpGroupID int NULL,
  FGender nvarchar(10) NULL,
  FBirthday datetime NULL,
  FEmail nvarchar(80) NULL,
  FAddress nvarchar(255) NULL,
  FPhone nvarchar(40) NULL,
  FID nvarchar(30) NULL,
  FDuty nvarchar(80) NULL,
  FDegree nvarchar(80) NULL,
  FHireDate datetime NULL,
  FLeaveDate datetime NULL,
  FBankAccount nvarchar(40) NULL,
  FNote nvarchar(255) NULL,
  FPositionIndex int NULL,
  FCountryCode nvarchar(10) NULL,
  FIsPartTime smallint NOT NULL CONSTRAINT DF_PA_Emp_PartTime DEFAULT 0
)
GO
CREATE INDEX IX_PA_Emp_Dep ON t_PA_Emp (FItemDepID)
GO

CREATE TABLE t_PA_department (
  FItemID int NOT NULL CONSTRAINT PK_PA_department PRIMARY KEY,
  FDepMemoryCode nvarchar(30) NULL,
  FManager nvarchar(80) NULL,
  FPhone nvarchar(40) NULL
)
GO

CREATE TABLE t_PA_Bank (
  FItemID int NOT NULL CONSTRAINT PK_PA_Bank PRIMARY KEY,
  FBankCode nvarchar(30) NULL,
  FAddress nvarchar(255) NULL
)
GO

CREATE TABLE t_PA_ItemRef (
  FItemRefID int NOT NULL CONSTRAINT PK_PA_ItemRef PRIMARY KEY,
  FType int NOT NULL,
  FNumber nvarchar(30) NOT NULL,
  FName nvarchar(80) NOT NULL
)
GO

CREATE TABLE t_PA_ItemPropDesc (
  FItemClassID int NOT NULL,
  FPropID int NOT NULL,
  FName nvarchar(80) NOT NULL,
  FSQLColumnName nvarchar(128) NOT NULL,
  FDataType int NOT NULL,
  CONSTRAINT PK_PA_ItemPropDesc PRIMARY KEY (FItemClassID, FPropID)
)
GO

CREATE TABLE t_PA_Personal (
  FItemID int NOT NULL CONSTRAINT PK_PA_Personal PRIMARY KEY,
  FHrID uniqueidentifier NULL,
  FBankID int NULL,
  FEmpGroupID int NULL
)
GO
CREATE INDEX IX_PA_Personal_Hr ON t_PA_Personal (FHrID)
GO

-- ---------------------------------------------------------------------------------
-- Payroll classes, payroll items and payroll data
-- ---------------------------------------------------------------------------------

CREATE TABLE T_PA_pama (
  FClsID int NOT NULL CONSTRAINT PK_PA_pama PRIMARY KEY,
  FClsName nvarchar(80) NOT NULL,
  FYear int NOT NULL CONSTRAINT DF_PA_pama_Year DEFAULT 0,
  FPeriod int NOT NULL CONSTRAINT DF_PA_pama_Period DEFAULT 0,
  FPutNO int NOT NULL CONSTRAINT DF_PA_pama_PutNO DEFAULT 1,
  FMulti smallint NOT NULL CONSTRAINT DF_PA_pama_Multi DEFAULT 0,
  FItemClassID int NOT NULL CONSTRAINT DF_PA_pama_ItemClass DEFAULT 1
)
GO

CREATE TABLE t_PA_ItemClsV (
  FItemID int NOT NULL,
  FClsID int NOT NULL,
  FIsDelete smallint NOT NULL CONSTRAINT DF_PA_ItemClsV_IsDelete DEFAULT 0,
  CONSTRAINT PK_PA_ItemClsV PRIMARY KEY (FItemID, FClsID)
)
GO
CREATE INDEX IX_PA_ItemClsV_Cls ON t_PA_ItemClsV (FClsID)
GO

CREATE TABLE t_PaItem (
  FItemID int NOT NULL CONSTRAINT PK_PaItem PRIMARY KEY,
  FNumber nvarchar(30) NOT NULL,
  FItemName nvarchar(80) NOT NULL,
  FFieldType smallint NOT NULL CONSTRAINT DF_PaItem_FieldType DEFAULT 0,
  FEmpField nvarchar(128) NOT NULL,
  FDataType int NOT NULL
)
GO

CREATE TABLE t_PANewData (
  FClsID int NOT NULL,
  FYear int NOT NULL,
  FPeriod int NOT NULL,
  FPutNo int NOT NULL,
  FEmpID int NOT NULL,
  FItemDepID int NULL,
  FPreparerID int NULL,
  FCheckerID int NULL,
  FReCheckerID int NULL,
  FDuty nvarchar(80) NULL,
  FDegree nvarchar(80) NULL,
  FBankAccount nvarchar(40) NULL,
  FCostCenterID uniqueidentifier NULL,
  F1 decimal(18, 2) NOT NULL CONSTRAINT DF_PANewData_F1 DEFAULT 0,
  F2 decimal(18, 2) NOT NULL CONSTRAINT DF_PANewData_F2 DEFAULT 0,
  F3 decimal(18, 2) NOT NULL CONSTRAINT DF_PANewData_F3 DEFAULT 0,
  F4 decimal(18, 2) NOT NULL CONSTRAINT DF_PANewData_F4 DEFAULT 0,
  F5 decimal(18, 2) NOT NULL CONSTRAINT DF_PANewData_F5 DEFAULT 0,
  F6 decimal(18, 2) NOT NULL CONSTRAINT DF_PANewData_F6 DEFAULT 0,
  F7 decimal(18, 2) NOT NULL CONSTRAINT DF_PANewData_F7 DEFAULT 0,
  F8 decimal(18, 2) NOT NULL CONSTRAINT DF_PANewData_F8 DEFAULT 0,
  F9 decimal(18, 2) NOT NULL CONSTRAINT DF_PANewData_F9 DEFAULT 0,
  F10 decimal(18, 2) NOT NULL CONSTRAINT DF_PANewData_F10 DEFAULT 0,
  F11 smallint NOT NULL CONSTRAINT DF_PANewData_F11 DEFAULT 0,
  FMemo nvarchar(255) NULL,
  CONSTRAINT PK_PANewData PRIMARY KEY (FClsID, FYear, FPeriod, FPutNo, FEmpID)
)
GO
CREATE INDEX IX_PANewData_Emp ON t_PANewData (FEmpID)
GO

CREATE TABLE t_PANewDataIDs (
  FClsID int NOT NULL,
  FYear int NOT NULL,
  FPeriod int NOT NULL,
  FPutNo int NOT NULL,
  FEmpID int NOT NULL,
  FCostCenterID uniqueidentifier NULL,
  CONSTRAINT PK_PANewDataIDs PRIMARY KEY (FClsID, FYear, FPeriod, FPutNo, FEmpID)
)
GO

CREATE TABLE t_PA_TaxData (
  FClsID int NOT NULL,
  FYear int NOT NULL,
  FPeriod int NOT NULL,
  FPutNo int NOT NULL,
  FEmpID int NOT NULL,
  FTaxIncome decimal(18, 2) NOT NULL CONSTRAINT DF_PA_TaxData_TaxIncome DEFAULT 0,
  FtaxRate decimal(9, 4) NOT NULL CONSTRAINT DF_PA_TaxData_TaxRate DEFAULT 0,
  FRateMoney decimal(18, 2) NOT NULL CONSTRAINT DF_PA_TaxData_RateMoney DEFAULT 0,
  FTax decimal(18, 2) NOT NULL CONSTRAINT DF_PA_TaxData_Tax DEFAULT 0,
  CONSTRAINT PK_PA_TaxData PRIMARY KEY (FClsID, FYear, FPeriod, FPutNo, FEmpID)
)
GO
CREATE INDEX IX_PA_TaxData_Emp ON t_PA_TaxData (FEmpID)
GO

CREATE TABLE t_paitemright (
  FUserID int NOT NULL,
  FItemID int NOT NULL,
  FType int NOT NULL,
  CONSTRAINT PK_paitemright PRIMARY KEY (FUserID, FItemID, FType)
)
GO

-- ---------------------------------------------------------------------------------
-- Saved employee filters
-- ---------------------------------------------------------------------------------

CREATE TABLE t_PAFilter (
  FFilterID int NOT NULL CONSTRAINT PK_PAFilter PRIMARY KEY,
  FName nvarchar(80) NOT NULL,
  FItemClassID int NOT NULL CONSTRAINT DF_PAFilter_ItemClass DEFAULT 1,
  FEmpType int NULL,
  FUserID int NOT NULL CONSTRAINT DF_PAFilter_User DEFAULT 0
)
GO

CREATE TABLE t_PAEmpFilter (
  FEntryID int IDENTITY(1, 1) NOT NULL CONSTRAINT PK_PAEmpFilter PRIMARY KEY,
  FFilterID int NOT NULL,
  FPROPID int NOT NULL,
  Fleft nvarchar(20) NULL,
  FComp int NULL,
  FValue nvarchar(255) NULL,
  Fright nvarchar(20) NULL,
  FMore int NULL
)
GO
CREATE INDEX IX_PAEmpFilter_Filter ON t_PAEmpFilter (FFilterID)
GO

CREATE TABLE t_PASortItem (
  FEntryID int IDENTITY(1, 1) NOT NULL CONSTRAINT PK_PASortItem PRIMARY KEY,
  FFilterID int NOT NULL,
  FPROPID int NOT NULL,
  FSortAsc bit NOT NULL CONSTRAINT DF_PASortItem_Asc DEFAULT 1
)
GO
CREATE INDEX IX_PASortItem_Filter ON t_PASortItem (FFilterID)
GO

CREATE TABLE t_PAFilterPama (
  FFilterID int NOT NULL,
  FClsID int NOT NULL,
  CONSTRAINT PK_PAFilterPama PRIMARY KEY (FFilterID, FClsID)
)
GO

-- ---------------------------------------------------------------------------------
-- Human-resources base data
-- ---------------------------------------------------------------------------------

CREATE TABLE HR_Base_PublicCode (
  FID uniqueidentifier NOT NULL CONSTRAINT PK_HR_Base_PublicCode PRIMARY KEY,
  FNumber nvarchar(30) NOT NULL,
  FName nvarchar(80) NOT NULL,
  FName_CHT nvarchar(80) NULL,
  FName_EN nvarchar(80) NULL
)
GO

CREATE TABLE HR_Base_Item (
  FItemID int NOT NULL CONSTRAINT PK_HR_Base_Item PRIMARY KEY,
  FNumber nvarchar(30) NOT NULL,
  FName nvarchar(80) NOT NULL
)
GO

CREATE TABLE HR_Base_ItemRef (
  FItemID int NOT NULL,
  FRefID nvarchar(40) NOT NULL,
  CONSTRAINT PK_HR_Base_ItemRef PRIMARY KEY (FItemID, FRefID)
)
GO

-- ---------------------------------------------------------------------------------
-- Social insurance (human-resources side)
-- ---------------------------------------------------------------------------------

CREATE TABLE hr_ins_entity (
  GUID uniqueidentifier NOT NULL CONSTRAINT PK_hr_ins_entity PRIMARY KEY,
  [Type] int NOT NULL CONSTRAINT DF_hr_ins_entity_Type DEFAULT 1,
  Number nvarchar(30) NOT NULL,
  Name nvarchar(80) NOT NULL
)
GO

CREATE TABLE hr_ins_type (
  GUID uniqueidentifier NOT NULL CONSTRAINT PK_hr_ins_type PRIMARY KEY,
  Number nvarchar(30) NOT NULL,
  Name nvarchar(80) NOT NULL
)
GO

CREATE TABLE hr_ins_item (
  GUID uniqueidentifier NOT NULL CONSTRAINT PK_hr_ins_item PRIMARY KEY,
  TypeGUID uniqueidentifier NOT NULL,
  Number nvarchar(30) NOT NULL,
  Name nvarchar(80) NOT NULL,
  Rate decimal(9, 4) NOT NULL CONSTRAINT DF_hr_ins_item_Rate DEFAULT 0
)
GO
CREATE INDEX IX_hr_ins_item_Type ON hr_ins_item (TypeGUID)
GO

CREATE TABLE hr_ins_period (
  GUID uniqueidentifier NOT NULL CONSTRAINT PK_hr_ins_period PRIMARY KEY,
  FYear int NOT NULL,
  FPeriod int NOT NULL,
  FStartDate datetime NOT NULL,
  FEndDate datetime NOT NULL
)
GO
CREATE UNIQUE INDEX IX_hr_ins_period_YP ON hr_ins_period (FYear, FPeriod)
GO

CREATE TABLE hr_ins_account (
  GUID uniqueidentifier NOT NULL CONSTRAINT PK_hr_ins_account PRIMARY KEY,
  EntityGUID uniqueidentifier NOT NULL,
  TypeGUID uniqueidentifier NOT NULL,
  Number nvarchar(30) NOT NULL,
  Base decimal(18, 2) NOT NULL CONSTRAINT DF_hr_ins_account_Base DEFAULT 0
)
GO
CREATE INDEX IX_hr_ins_account_Entity ON hr_ins_account (EntityGUID)
GO

CREATE TABLE HR_INS_AccountMonthRec (
  GUID uniqueidentifier NOT NULL CONSTRAINT PK_HR_INS_AccountMonthRec PRIMARY KEY,
  PeriodGUID uniqueidentifier NOT NULL,
  AccountGUID uniqueidentifier NOT NULL,
  Income decimal(18, 2) NOT NULL CONSTRAINT DF_AccountMonthRec_Income DEFAULT 0,
  Outcome decimal(18, 2) NOT NULL CONSTRAINT DF_AccountMonthRec_Outcome DEFAULT 0
)
GO
CREATE INDEX IX_AccountMonthRec_Period ON HR_INS_AccountMonthRec (PeriodGUID)
GO
CREATE INDEX IX_AccountMonthRec_Account ON HR_INS_AccountMonthRec (AccountGUID)
GO

CREATE TABLE HR_INS_ItemMonthRec (
  GUID uniqueidentifier NOT NULL CONSTRAINT PK_HR_INS_ItemMonthRec PRIMARY KEY,
  PeriodGUID uniqueidentifier NOT NULL,
  AccountGUID uniqueidentifier NOT NULL,
  ItemGUID uniqueidentifier NOT NULL,
  Income decimal(18, 2) NOT NULL CONSTRAINT DF_ItemMonthRec_Income DEFAULT 0,
  Outcome decimal(18, 2) NOT NULL CONSTRAINT DF_ItemMonthRec_Outcome DEFAULT 0
)
GO
CREATE INDEX IX_ItemMonthRec_Period ON HR_INS_ItemMonthRec (PeriodGUID)
GO
CREATE INDEX IX_ItemMonthRec_Account ON HR_INS_ItemMonthRec (AccountGUID)
GO

-- ---------------------------------------------------------------------------------
-- Stored procedures
-- ---------------------------------------------------------------------------------

IF OBJECT_ID(N'sp_PeriodFromDate', N'P') IS NOT NULL DROP PROCEDURE sp_PeriodFromDate
GO
-- The accounting period (year and period number) that contains a date; both outputs
-- stay Null when no period contains it.
CREATE PROCEDURE sp_PeriodFromDate
  @Date datetime, @Year int output, @Period int output
AS
BEGIN
  SET NOCOUNT ON
  SELECT @Year = NULL, @Period = NULL
  select @Year = FYear, @Period = FPeriod from T_PeriodDate where @Date >= FStartDate and @Date <= FEndDate
END
GO

IF OBJECT_ID(N'sp_ObjectInUsed', N'P') IS NOT NULL DROP PROCEDURE sp_ObjectInUsed
GO
-- Whether item @Second of item class @First is in use: registered in an item detail
-- combination, or, as a payroll item, referenced by class memberships, payroll or tax
-- data, employee master rows (as department or bank), data rights or child items.
-- Returns 1 when in use, else 0.
CREATE PROCEDURE sp_ObjectInUsed
  @First int, @Second int
AS
BEGIN
  SET NOCOUNT ON
  DECLARE @InUse int
  SELECT @InUse = case when exists (select 1 from t_ItemDetailV where FItemClassID = @First and FItemID = @Second)
  or exists (select 1 from t_PA_Item i where i.FItemClassID = @First and i.FItemID = @Second and (
    exists (select 1 from t_PA_ItemClsV v where v.FItemID = i.FItemID)
    or exists (select 1 from t_PANewData d where d.FEmpID = i.FItemID or d.FItemDepID = i.FItemID)
    or exists (select 1 from t_PA_TaxData x where x.FEmpID = i.FItemID)
    or exists (select 1 from t_PA_Emp b where b.FItemDepID = i.FItemID or b.FBankID = i.FItemID)
    or exists (select 1 from t_paitemright r where r.FItemID = i.FItemID)
    or exists (select 1 from t_PA_Item c where c.FParentID = i.FItemID)))
  then 1 else 0 end
  RETURN @InUse
END
GO

-- ---------------------------------------------------------------------------------
-- Rows that describe this database
-- ---------------------------------------------------------------------------------

INSERT INTO t_SupportedProc (FProcName) VALUES (N'sp_PeriodFromDate')
INSERT INTO t_SupportedProc (FProcName) VALUES (N'sp_ObjectInUsed')
GO

-- FDataType, FTypeName, FMaxPrecision, FMinScale, FMaxScale, FActualType, FActualSize,
-- FBindType. 202 (Unicode text) follows 200 so that a reader keyed by 200 keeps the row of 202.
INSERT INTO t_DataTypeInfo VALUES (2, N'smallint', NULL, NULL, NULL, 2, 2, 2)
INSERT INTO t_DataTypeInfo VALUES (3, N'int', NULL, NULL, NULL, 3, 4, 3)
INSERT INTO t_DataTypeInfo VALUES (4, N'real', NULL, NULL, NULL, 4, 4, 4)
INSERT INTO t_DataTypeInfo VALUES (5, N'float', NULL, NULL, NULL, 5, 8, 5)
INSERT INTO t_DataTypeInfo VALUES (6, N'money', NULL, NULL, NULL, 6, 8, 6)
INSERT INTO t_DataTypeInfo VALUES (11, N'bit', NULL, NULL, NULL, 11, 1, 11)
INSERT INTO t_DataTypeInfo VALUES (17, N'tinyint', NULL, NULL, NULL, 17, 1, 17)
INSERT INTO t_DataTypeInfo VALUES (20, N'bigint', NULL, NULL, NULL, 20, 8, 20)
INSERT INTO t_DataTypeInfo VALUES (72, N'uniqueidentifier', NULL, NULL, NULL, 72, 16, 72)
INSERT INTO t_DataTypeInfo VALUES (128, N'varbinary()', 8000, NULL, NULL, 204, NULL, 204)
INSERT INTO t_DataTypeInfo VALUES (129, N'char()', 8000, NULL, NULL, 129, NULL, 129)
INSERT INTO t_DataTypeInfo VALUES (130, N'nchar()', 4000, NULL, NULL, 130, NULL, 130)
INSERT INTO t_DataTypeInfo VALUES (131, N'decimal(18,2)', 38, 0, 38, 131, NULL, 131)
INSERT INTO t_DataTypeInfo VALUES (135, N'datetime', NULL, NULL, NULL, 135, 8, 135)
INSERT INTO t_DataTypeInfo VALUES (200, N'varchar()', 8000, NULL, NULL, 200, NULL, 200)
INSERT INTO t_DataTypeInfo VALUES (201, N'text', NULL, NULL, NULL, 201, 2147483647, 201)
INSERT INTO t_DataTypeInfo VALUES (202, N'nvarchar()', 4000, NULL, NULL, 202, NULL, 202)
INSERT INTO t_DataTypeInfo VALUES (203, N'ntext', NULL, NULL, NULL, 203, 1073741823, 203)
GO
