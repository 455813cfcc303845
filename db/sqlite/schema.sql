-- ORVPAIns database schema for SQLite.
--
-- Mirrors db/sqlserver/schema.sql table for table and column for column. SQLite has
-- no money, GUID or date types of its own, so:
--   * money amounts are REAL (the driver describes them as double, and every stored
--     value is a float, so sums never come back as integers);
--   * GUIDs are text, upper case, without braces (the form SQL Server prints);
--   * dates are DATETIME holding the text 'YYYY-MM-DD HH:MM:SS';
--   * text columns compare without regard to case (COLLATE NOCASE), as they do under
--     SQL Server's default collation.
-- Statements are separated by semicolons at line ends; each runs on its own.
-- The emulated stored procedures live in orv_procedure at the end of this script.

-- ---------------------------------------------------------------------------------
-- Database facts
-- ---------------------------------------------------------------------------------

-- Stored procedures installed in this database.
CREATE TABLE t_SupportedProc (
  FProcName VARCHAR(128) COLLATE NOCASE NOT NULL PRIMARY KEY
);

-- Logical data types (ADO codes) and the product types that carry them.
CREATE TABLE t_DataTypeInfo (
  FDataType INTEGER NOT NULL PRIMARY KEY,
  FTypeName VARCHAR(128) COLLATE NOCASE NOT NULL,
  FMaxPrecision INTEGER NULL,
  FMinScale INTEGER NULL,
  FMaxScale INTEGER NULL,
  FActualType INTEGER NOT NULL,
  FActualSize INTEGER NULL,
  FBindType INTEGER NOT NULL
);

-- System-wide settings, one value per category and key.
CREATE TABLE t_SystemProfile (
  FCategory VARCHAR(30) COLLATE NOCASE NOT NULL,
  FKey VARCHAR(30) COLLATE NOCASE NOT NULL,
  FValue VARCHAR(255) COLLATE NOCASE NULL,
  FDescription VARCHAR(255) COLLATE NOCASE NULL,
  PRIMARY KEY (FCategory, FKey)
);

-- Accounting period calendar of the general ledger.
CREATE TABLE T_PeriodDate (
  FYear INTEGER NOT NULL,
  FPeriod INTEGER NOT NULL,
  FStartDate DATETIME NOT NULL,
  FEndDate DATETIME NOT NULL,
  PRIMARY KEY (FYear, FPeriod)
);
CREATE INDEX IX_PeriodDate_Dates ON T_PeriodDate (FStartDate, FEndDate);

-- ---------------------------------------------------------------------------------
-- Users, groups and rights (groups are rows of t_user too)
-- ---------------------------------------------------------------------------------

CREATE TABLE t_user (
  FUserID INTEGER NOT NULL PRIMARY KEY,
  FName VARCHAR(80) COLLATE NOCASE NOT NULL,
  FDescription VARCHAR(255) COLLATE NOCASE NULL,
  FDataVokeType INTEGER NULL,
  FPrimaryGroup INTEGER NOT NULL DEFAULT 0
);

-- Group memberships: user FUserID belongs to group FGroupID.
CREATE TABLE t_Group (
  FGroupID INTEGER NOT NULL,
  FUserID INTEGER NOT NULL,
  PRIMARY KEY (FGroupID, FUserID)
);
CREATE INDEX IX_Group_User ON t_Group (FUserID);

CREATE TABLE t_UserItemClassRight (
  FUserID INTEGER NOT NULL,
  FItemClassID INTEGER NOT NULL,
  FUserItemClassRight INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (FUserID, FItemClassID)
);

-- Access grants on objects; object type 89 is a payroll class, object id 0 all of them.
CREATE TABLE t_AccessControl (
  FUserID INTEGER NOT NULL,
  FObjectType INTEGER NOT NULL,
  FObjectID INTEGER NOT NULL,
  FAccessMask INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (FUserID, FObjectType, FObjectID)
);

-- The operation log that the log service writes: one row per entry. It never holds a
-- password (the service masks every password in what it stores).
CREATE TABLE t_Log (
  FLogID INTEGER PRIMARY KEY AUTOINCREMENT,
  FTime DATETIME NOT NULL,
  FUserID INTEGER NULL,
  FClientName VARCHAR(255) COLLATE NOCASE NULL,
  FClientIP VARCHAR(64) COLLATE NOCASE NULL,
  FKind INTEGER NOT NULL DEFAULT 0,
  FText TEXT COLLATE NOCASE NULL,
  FDetail TEXT COLLATE NOCASE NULL
);

-- ---------------------------------------------------------------------------------
-- General ledger items and item detail combinations
-- ---------------------------------------------------------------------------------

CREATE TABLE t_ItemClass (
  FItemClassID INTEGER NOT NULL PRIMARY KEY,
  FNumber VARCHAR(30) COLLATE NOCASE NOT NULL,
  FName VARCHAR(80) COLLATE NOCASE NOT NULL,
  FSQLTableName VARCHAR(128) COLLATE NOCASE NULL,
  FVersion INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE t_Item (
  FItemID INTEGER NOT NULL PRIMARY KEY,
  FItemClassID INTEGER NOT NULL,
  FNumber VARCHAR(80) COLLATE NOCASE NOT NULL,
  FName VARCHAR(80) COLLATE NOCASE NOT NULL
);
CREATE INDEX IX_Item_Class ON t_Item (FItemClassID, FNumber);

-- One row per registered combination; one F<class id> column per item class of t_ItemClass.
CREATE TABLE t_ItemDetail (
  FDetailID INTEGER PRIMARY KEY AUTOINCREMENT,
  FDetailCount INTEGER NOT NULL DEFAULT 0,
  F1 INTEGER NOT NULL DEFAULT 0,
  F2 INTEGER NOT NULL DEFAULT 0,
  F3 INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE t_ItemDetailV (
  FDetailID INTEGER NOT NULL,
  FItemClassID INTEGER NOT NULL,
  FItemID INTEGER NOT NULL,
  PRIMARY KEY (FDetailID, FItemClassID)
);
CREATE INDEX IX_ItemDetailV_Item ON t_ItemDetailV (FItemClassID, FItemID);

-- ---------------------------------------------------------------------------------
-- Payroll items: employees (class 1), departments (2), banks (81)
-- ---------------------------------------------------------------------------------

CREATE TABLE t_PA_ItemClass (
  FItemClassID INTEGER NOT NULL PRIMARY KEY,
  FNumber VARCHAR(30) COLLATE NOCASE NOT NULL,
  FName VARCHAR(80) COLLATE NOCASE NOT NULL,
  FSQLTableName VARCHAR(128) COLLATE NOCASE NULL,
  FVersion INTEGER NOT NULL DEFAULT 0
);

-- Items of every payroll item class; FItemID is unique across classes. A child's
-- number is its parent's number, a point and its own part.
CREATE TABLE t_PA_Item (
  FItemID INTEGER NOT NULL PRIMARY KEY,
  FItemClassID INTEGER NOT NULL,
  FNumber VARCHAR(80) COLLATE NOCASE NOT NULL,
  FName VARCHAR(80) COLLATE NOCASE NOT NULL,
  FFullName VARCHAR(255) COLLATE NOCASE NULL,
  FParentID INTEGER NOT NULL DEFAULT 0,
  FLevel INTEGER NOT NULL DEFAULT 1,
  FDetail INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IX_PA_Item_Class ON t_PA_Item (FItemClassID, FNumber);

-- Employee master rows (the table named by t_PA_ItemClass for class 1).
CREATE TABLE t_PA_Emp (
  FItemID INTEGER NOT NULL PRIMARY KEY,
  FItemDepID INTEGER NULL,
  FBankID INTEGER NULL,
  FEmpGroupID INTEGER NULL,
  FGender VARCHAR(10) COLLATE NOCASE NULL,
  FBirthday DATETIME NULL,
  FEmail VARCHAR(80) COLLATE NOCASE NULL,
  FAddress VARCHAR(255) COLLATE NOCASE NULL,
  FPhone VARCHAR(40) COLLATE NOCASE NULL,
  FID VARCHAR(30) COLLATE NOCASE NULL,
  FDuty VARCHAR(80) COLLATE NOCASE NULL,
  FDegree VARCHAR(80) COLLATE NOCASE NULL,
  FHireDate DATETIME NULL,
  FLeaveDate DATETIME NULL,
  FBankAccount VARCHAR(40) COLLATE NOCASE NULL,
  FNote VARCHAR(255) COLLATE NOCASE NULL,
  FPositionIndex INTEGER NULL,
  FCountryCode VARCHAR(10) COLLATE NOCASE NULL,
  FIsPartTime INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IX_PA_Emp_Dep ON t_PA_Emp (FItemDepID);

-- Department details (the table named for class 2).
CREATE TABLE t_PA_department (
  FItemID INTEGER NOT NULL PRIMARY KEY,
  FDepMemoryCode VARCHAR(30) COLLATE NOCASE NULL,
  FManager VARCHAR(80) COLLATE NOCASE NULL,
  FPhone VARCHAR(40) COLLATE NOCASE NULL
);

-- Bank details (the table named for class 81).
CREATE TABLE t_PA_Bank (
  FItemID INTEGER NOT NULL PRIMARY KEY,
  FBankCode VARCHAR(30) COLLATE NOCASE NULL,
  FAddress VARCHAR(255) COLLATE NOCASE NULL
);

-- Reference lists; type 90 is the employee group.
CREATE TABLE t_PA_ItemRef (
  FItemRefID INTEGER NOT NULL PRIMARY KEY,
  FType INTEGER NOT NULL,
  FNumber VARCHAR(30) COLLATE NOCASE NOT NULL,
  FName VARCHAR(80) COLLATE NOCASE NOT NULL
);

-- Property descriptions of an item class (class 88: tax properties over t_PA_TaxData).
CREATE TABLE t_PA_ItemPropDesc (
  FItemClassID INTEGER NOT NULL,
  FPropID INTEGER NOT NULL,
  FName VARCHAR(80) COLLATE NOCASE NOT NULL,
  FSQLColumnName VARCHAR(128) COLLATE NOCASE NOT NULL,
  FDataType INTEGER NOT NULL,
  PRIMARY KEY (FItemClassID, FPropID)
);

-- Personal payroll record of an employee and its link to the insured person (FHrID).
CREATE TABLE t_PA_Personal (
  FItemID INTEGER NOT NULL PRIMARY KEY,
  FHrID VARCHAR(38) COLLATE NOCASE NULL,
  FBankID INTEGER NULL,
  FEmpGroupID INTEGER NULL
);
CREATE INDEX IX_PA_Personal_Hr ON t_PA_Personal (FHrID);

-- ---------------------------------------------------------------------------------
-- Payroll classes, payroll items and payroll data
-- ---------------------------------------------------------------------------------

CREATE TABLE T_PA_pama (
  FClsID INTEGER NOT NULL PRIMARY KEY,
  FClsName VARCHAR(80) COLLATE NOCASE NOT NULL,
  FYear INTEGER NOT NULL DEFAULT 0,
  FPeriod INTEGER NOT NULL DEFAULT 0,
  FPutNO INTEGER NOT NULL DEFAULT 1,
  FMulti INTEGER NOT NULL DEFAULT 0,
  FItemClassID INTEGER NOT NULL DEFAULT 1
);

-- Membership of employees in payroll classes.
CREATE TABLE t_PA_ItemClsV (
  FItemID INTEGER NOT NULL,
  FClsID INTEGER NOT NULL,
  FIsDelete INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (FItemID, FClsID)
);
CREATE INDEX IX_PA_ItemClsV_Cls ON t_PA_ItemClsV (FClsID);

-- Payroll items; FEmpField names the column of t_PANewData that holds the item.
-- FFieldType: 1 input item (can receive imported amounts), 2 calculated, 0 not a filter field.
CREATE TABLE t_PaItem (
  FItemID INTEGER NOT NULL PRIMARY KEY,
  FNumber VARCHAR(30) COLLATE NOCASE NOT NULL,
  FItemName VARCHAR(80) COLLATE NOCASE NOT NULL,
  FFieldType INTEGER NOT NULL DEFAULT 0,
  FEmpField VARCHAR(128) COLLATE NOCASE NOT NULL,
  FDataType INTEGER NOT NULL
);

-- Payroll data, one row per class, year, period, run and employee.
CREATE TABLE t_PANewData (
  FClsID INTEGER NOT NULL,
  FYear INTEGER NOT NULL,
  FPeriod INTEGER NOT NULL,
  FPutNo INTEGER NOT NULL,
  FEmpID INTEGER NOT NULL,
  FItemDepID INTEGER NULL,
  FPreparerID INTEGER NULL,
  FCheckerID INTEGER NULL,
  FReCheckerID INTEGER NULL,
  FDuty VARCHAR(80) COLLATE NOCASE NULL,
  FDegree VARCHAR(80) COLLATE NOCASE NULL,
  FBankAccount VARCHAR(40) COLLATE NOCASE NULL,
  FCostCenterID VARCHAR(38) COLLATE NOCASE NULL,
  F1 REAL NOT NULL DEFAULT 0,
  F2 REAL NOT NULL DEFAULT 0,
  F3 REAL NOT NULL DEFAULT 0,
  F4 REAL NOT NULL DEFAULT 0,
  F5 REAL NOT NULL DEFAULT 0,
  F6 REAL NOT NULL DEFAULT 0,
  F7 REAL NOT NULL DEFAULT 0,
  F8 REAL NOT NULL DEFAULT 0,
  F9 REAL NOT NULL DEFAULT 0,
  F10 REAL NOT NULL DEFAULT 0,
  F11 INTEGER NOT NULL DEFAULT 0,
  FMemo VARCHAR(255) COLLATE NOCASE NULL,
  PRIMARY KEY (FClsID, FYear, FPeriod, FPutNo, FEmpID)
);
CREATE INDEX IX_PANewData_Emp ON t_PANewData (FEmpID);

-- Per-row ids of payroll data (cost centre of HR_Base_PublicCode).
CREATE TABLE t_PANewDataIDs (
  FClsID INTEGER NOT NULL,
  FYear INTEGER NOT NULL,
  FPeriod INTEGER NOT NULL,
  FPutNo INTEGER NOT NULL,
  FEmpID INTEGER NOT NULL,
  FCostCenterID VARCHAR(38) COLLATE NOCASE NULL,
  PRIMARY KEY (FClsID, FYear, FPeriod, FPutNo, FEmpID)
);

-- Income tax data of a payroll run.
CREATE TABLE t_PA_TaxData (
  FClsID INTEGER NOT NULL,
  FYear INTEGER NOT NULL,
  FPeriod INTEGER NOT NULL,
  FPutNo INTEGER NOT NULL,
  FEmpID INTEGER NOT NULL,
  FTaxIncome REAL NOT NULL DEFAULT 0,
  FtaxRate REAL NOT NULL DEFAULT 0,
  FRateMoney REAL NOT NULL DEFAULT 0,
  FTax REAL NOT NULL DEFAULT 0,
  PRIMARY KEY (FClsID, FYear, FPeriod, FPutNo, FEmpID)
);
CREATE INDEX IX_PA_TaxData_Emp ON t_PA_TaxData (FEmpID);

-- Data rights: FType 1 one employee, 2 a department and every department below it.
CREATE TABLE t_paitemright (
  FUserID INTEGER NOT NULL,
  FItemID INTEGER NOT NULL,
  FType INTEGER NOT NULL,
  PRIMARY KEY (FUserID, FItemID, FType)
);

-- ---------------------------------------------------------------------------------
-- Saved employee filters
-- ---------------------------------------------------------------------------------

CREATE TABLE t_PAFilter (
  FFilterID INTEGER NOT NULL PRIMARY KEY,
  FName VARCHAR(80) COLLATE NOCASE NOT NULL,
  FItemClassID INTEGER NOT NULL DEFAULT 1,
  FEmpType INTEGER NULL,
  FUserID INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE t_PAEmpFilter (
  FEntryID INTEGER PRIMARY KEY AUTOINCREMENT,
  FFilterID INTEGER NOT NULL,
  FPROPID INTEGER NOT NULL,
  Fleft VARCHAR(20) COLLATE NOCASE NULL,
  FComp INTEGER NULL,
  FValue VARCHAR(255) COLLATE NOCASE NULL,
  Fright VARCHAR(20) COLLATE NOCASE NULL,
  FMore INTEGER NULL
);
CREATE INDEX IX_PAEmpFilter_Filter ON t_PAEmpFilter (FFilterID);

CREATE TABLE t_PASortItem (
  FEntryID INTEGER PRIMARY KEY AUTOINCREMENT,
  FFilterID INTEGER NOT NULL,
  FPROPID INTEGER NOT NULL,
  FSortAsc INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IX_PASortItem_Filter ON t_PASortItem (FFilterID);

CREATE TABLE t_PAFilterPama (
  FFilterID INTEGER NOT NULL,
  FClsID INTEGER NOT NULL,
  PRIMARY KEY (FFilterID, FClsID)
);

-- ---------------------------------------------------------------------------------
-- Human-resources base data
-- ---------------------------------------------------------------------------------

-- Public codes; the demo keeps cost centres here.
CREATE TABLE HR_Base_PublicCode (
  FID VARCHAR(38) COLLATE NOCASE NOT NULL PRIMARY KEY,
  FNumber VARCHAR(30) COLLATE NOCASE NOT NULL,
  FName VARCHAR(80) COLLATE NOCASE NOT NULL,
  FName_CHT VARCHAR(80) COLLATE NOCASE NULL,
  FName_EN VARCHAR(80) COLLATE NOCASE NULL
);

CREATE TABLE HR_Base_Item (
  FItemID INTEGER NOT NULL PRIMARY KEY,
  FNumber VARCHAR(30) COLLATE NOCASE NOT NULL,
  FName VARCHAR(80) COLLATE NOCASE NOT NULL
);

-- Reference from an HR item to a public code; FRefID is the code's id in braces.
CREATE TABLE HR_Base_ItemRef (
  FItemID INTEGER NOT NULL,
  FRefID VARCHAR(40) COLLATE NOCASE NOT NULL,
  PRIMARY KEY (FItemID, FRefID)
);

-- ---------------------------------------------------------------------------------
-- Social insurance (human-resources side)
-- ---------------------------------------------------------------------------------

-- Insured entities; Type 1 is a person.
CREATE TABLE hr_ins_entity (
  GUID VARCHAR(38) COLLATE NOCASE NOT NULL PRIMARY KEY,
  Type INTEGER NOT NULL DEFAULT 1,
  Number VARCHAR(30) COLLATE NOCASE NOT NULL,
  Name VARCHAR(80) COLLATE NOCASE NOT NULL
);

CREATE TABLE hr_ins_type (
  GUID VARCHAR(38) COLLATE NOCASE NOT NULL PRIMARY KEY,
  Number VARCHAR(30) COLLATE NOCASE NOT NULL,
  Name VARCHAR(80) COLLATE NOCASE NOT NULL
);

-- Items of an insurance type; Rate is the contribution rate in percent of the base.
CREATE TABLE hr_ins_item (
  GUID VARCHAR(38) COLLATE NOCASE NOT NULL PRIMARY KEY,
  TypeGUID VARCHAR(38) COLLATE NOCASE NOT NULL,
  Number VARCHAR(30) COLLATE NOCASE NOT NULL,
  Name VARCHAR(80) COLLATE NOCASE NOT NULL,
  Rate REAL NOT NULL DEFAULT 0
);
CREATE INDEX IX_hr_ins_item_Type ON hr_ins_item (TypeGUID);

CREATE TABLE hr_ins_period (
  GUID VARCHAR(38) COLLATE NOCASE NOT NULL PRIMARY KEY,
  FYear INTEGER NOT NULL,
  FPeriod INTEGER NOT NULL,
  FStartDate DATETIME NOT NULL,
  FEndDate DATETIME NOT NULL
);
CREATE UNIQUE INDEX IX_hr_ins_period_YP ON hr_ins_period (FYear, FPeriod);

-- An insurance account of an entity for one insurance type; Base is the contribution base.
CREATE TABLE hr_ins_account (
  GUID VARCHAR(38) COLLATE NOCASE NOT NULL PRIMARY KEY,
  EntityGUID VARCHAR(38) COLLATE NOCASE NOT NULL,
  TypeGUID VARCHAR(38) COLLATE NOCASE NOT NULL,
  Number VARCHAR(30) COLLATE NOCASE NOT NULL,
  Base REAL NOT NULL DEFAULT 0
);
CREATE INDEX IX_hr_ins_account_Entity ON hr_ins_account (EntityGUID);

-- Monthly amounts of an account (the sums of its item records of the period).
CREATE TABLE HR_INS_AccountMonthRec (
  GUID VARCHAR(38) COLLATE NOCASE NOT NULL PRIMARY KEY,
  PeriodGUID VARCHAR(38) COLLATE NOCASE NOT NULL,
  AccountGUID VARCHAR(38) COLLATE NOCASE NOT NULL,
  Income REAL NOT NULL DEFAULT 0,
  Outcome REAL NOT NULL DEFAULT 0
);
CREATE INDEX IX_AccountMonthRec_Period ON HR_INS_AccountMonthRec (PeriodGUID);
CREATE INDEX IX_AccountMonthRec_Account ON HR_INS_AccountMonthRec (AccountGUID);

-- Monthly amounts of an account per insurance item.
CREATE TABLE HR_INS_ItemMonthRec (
  GUID VARCHAR(38) COLLATE NOCASE NOT NULL PRIMARY KEY,
  PeriodGUID VARCHAR(38) COLLATE NOCASE NOT NULL,
  AccountGUID VARCHAR(38) COLLATE NOCASE NOT NULL,
  ItemGUID VARCHAR(38) COLLATE NOCASE NOT NULL,
  Income REAL NOT NULL DEFAULT 0,
  Outcome REAL NOT NULL DEFAULT 0
);
CREATE INDEX IX_ItemMonthRec_Period ON HR_INS_ItemMonthRec (PeriodGUID);
CREATE INDEX IX_ItemMonthRec_Account ON HR_INS_ItemMonthRec (AccountGUID);

-- ---------------------------------------------------------------------------------
-- Emulated stored procedures
-- ---------------------------------------------------------------------------------

-- Definitions of the stored procedures, run by the data-access layer's SQLite dialect:
-- FParams as in a T-SQL procedure header, FBody a T-SQL body in the subset it rewrites.
CREATE TABLE orv_procedure (
  FName VARCHAR(128) COLLATE NOCASE NOT NULL PRIMARY KEY,
  FParams TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  FBody TEXT NOT NULL
);

-- The accounting period (year and period number) that contains a date; both outputs
-- stay Null when no period contains it.
INSERT INTO orv_procedure (FName, FParams, FBody) VALUES (
  'sp_PeriodFromDate',
  '@Date datetime, @Year int output, @Period int output',
  'select @Year = FYear, @Period = FPeriod from T_PeriodDate where @Date >= FStartDate and @Date <= FEndDate'
);

-- Whether item @Second of item class @First is in use: registered in an item detail
-- combination, or, as a payroll item, referenced by class memberships, payroll or tax
-- data, employee master rows (as department or bank), data rights or child items.
-- Returns 1 when in use, else 0.
INSERT INTO orv_procedure (FName, FParams, FBody) VALUES (
  'sp_ObjectInUsed',
  '@First int, @Second int',
  'return case when exists (select 1 from t_ItemDetailV where FItemClassID = @First and FItemID = @Second)
  or exists (select 1 from t_PA_Item i where i.FItemClassID = @First and i.FItemID = @Second and (
    exists (select 1 from t_PA_ItemClsV v where v.FItemID = i.FItemID)
    or exists (select 1 from t_PANewData d where d.FEmpID = i.FItemID or d.FItemDepID = i.FItemID)
    or exists (select 1 from t_PA_TaxData x where x.FEmpID = i.FItemID)
    or exists (select 1 from t_PA_Emp b where b.FItemDepID = i.FItemID or b.FBankID = i.FItemID)
    or exists (select 1 from t_paitemright r where r.FItemID = i.FItemID)
    or exists (select 1 from t_PA_Item c where c.FParentID = i.FItemID)))
  then 1 else 0 end'
);
