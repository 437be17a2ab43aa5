/*
 * Describes every table, index and view of the suite's databases once, through a fluent builder.
 * These definitions become SQLite statements for the embedded server and rerunnable SQL Server and
 * PostgreSQL scripts. suiteDatabases builds the list once and puts a SchemaVersion table first in
 * each database; findDatabase, DatabaseDef::table and TableDef::column look definitions up by name
 * regardless of case. Each backend writer maps column kinds to its own types, adds the checks,
 * collations and quoting that backend needs, and creates only what is missing. The full SQL Server
 * and PostgreSQL scripts end by raising the stored schema version, never lowering it.
 */
#include "Schema.h"

namespace server {

namespace {

    // Terse table builder: the definitions below read like the table lists
    // of the suite's data dictionary.
    class Table {
    public:
        // A builder starts with a table name and no columns; every later call appends to, or
        // marks, the definition it holds.
        explicit Table(const char *name) { m_def.name = QString::fromLatin1(name); }

        Table &text(const char *name, int width) { return add(name, ColumnType::Text, width); }
        Table &textCi(const char *name, int width)
        {
            // The flag goes on the column just appended: SQLite then compares it with NOCASE and
            // PostgreSQL stores it as citext, while SQL Server gets a plain varchar.
            add(name, ColumnType::Text, width);
            m_def.columns.last().caseInsensitive = true;
            return *this;
        }
        // A booking number: trailing blanks do not count.
        Table &bookNo(const char *name, int width)
        {
            add(name, ColumnType::Text, width);
            // padded gives COLLATE RTRIM on SQLite and bpchar on PostgreSQL; SQL Server keeps a
            // plain varchar.
            m_def.columns.last().padded = true;
            return *this;
        }
        // Memo, integer, real, boolean, date-time and blob columns carry no width, so add stores 0
        // for them.
        Table &memo(const char *name) { return add(name, ColumnType::Memo); }
        Table &integer(const char *name) { return add(name, ColumnType::Integer); }
        Table &real(const char *name) { return add(name, ColumnType::Float); }
        Table &boolean(const char *name) { return add(name, ColumnType::Boolean); }
        Table &dateTime(const char *name) { return add(name, ColumnType::DateTime); }
        Table &blob(const char *name) { return add(name, ColumnType::Blob); }
        Table &notNull()
        {
            // notNull, like widened, marks whatever was added last, so it must come right after
            // the column or index it is meant for.
            m_def.columns.last().notNull = true;
            return *this;
        }
        Table &primaryKey(std::initializer_list<const char *> columns)
        {
            // Names keep the order given, and each backend writes them into its PRIMARY KEY clause
            // in that order.
            for (const char *c : columns)
                m_def.primaryKey << QString::fromLatin1(c);
            return *this;
        }
        Table &index(std::initializer_list<const char *> columns, bool unique = false)
        {
            IndexDef index;
            for (const char *c : columns)
                index.columns << QString::fromLatin1(c);
            index.unique = unique;
            // Example: index({"BookNo", "Active"}) on Movelog is named IX_Movelog_BookNo_Active,
            // and uniqueKey() on the same table gives UX_Movelog_UNIQUEKEY. The upgrade scripts
            // find indexes by exactly these names.
            index.name = (unique ? QStringLiteral("UX_") : QStringLiteral("IX_")) + m_def.name
                + u'_' + index.columns.join(u'_');
            m_def.indexes << index;
            return *this;
        }
        // An index of the rows `where` holds for, named IX_<table>_<name>.
        Table &partialIndex(
            const char *name, std::initializer_list<const char *> columns, const char *where)
        {
            // namedIndex builds a plain, non-unique index and then replaces its generated name, so
            // partialIndex("ActiveLocation", ...) on Movelog yields IX_Movelog_ActiveLocation.
            namedIndex(name, columns);
            // The condition is copied as written into the CREATE INDEX of all three backends, so
            // it must be valid SQL on each of them.
            m_def.indexes.last().where = QString::fromLatin1(where);
            return *this;
        }
        // An index on the embedded backend alone, named IX_<table>_<name>.
        Table &embeddedIndex(const char *name, std::initializer_list<const char *> columns)
        {
            namedIndex(name, columns);
            // sqlServerTableStatements and postgreSqlTableScript skip such an index; only the
            // SQLite statements create it.
            m_def.indexes.last().embeddedOnly = true;
            return *this;
        }
        Table &widened()
        {
            // Marks the last index as one whose column list may differ on an existing site. The
            // SQL Server and PostgreSQL scripts drop a copy whose column count differs, so the
            // guarded CREATE that follows makes it anew.
            m_def.indexes.last().widened = true;
            return *this;
        }
        // The suite's 22-character row key, indexed in every table that has it.
        Table &uniqueKey(const char *name = "UNIQUEKEY")
        {
            // The key column is 22 characters, exact and NOT NULL, and gets a unique index named
            // UX_<table>_<column>.
            key(name).notNull();
            return index({ name }, true);
        }
        // A column holding row keys.
        Table &key(const char *name)
        {
            text(name, 22);
            // exact gives the column the binary collation Latin1_General_BIN2 on SQL Server; the
            // SQLite and PostgreSQL writers do not read it.
            m_def.columns.last().exact = true;
            return *this;
        }

        // The implicit conversion lets a finished chain be returned or appended wherever a
        // TableDef is expected; it copies the definition out.
        operator TableDef() const { return m_def; }

    private:
        void namedIndex(const char *name, std::initializer_list<const char *> columns)
        {
            // index() appends the index with a generated IX_ name, which the next statement
            // overwrites.
            index(columns);
            m_def.indexes.last().name
                = QStringLiteral("IX_") + m_def.name + u'_' + QString::fromLatin1(name);
        }

        Table &add(const char *name, ColumnType type, int width = 0)
        {
            ColumnDef column;
            column.name = QString::fromLatin1(name);
            column.type = type;
            column.width = width;
            m_def.columns << column;
            return *this;
        }

        TableDef m_def;
    };

    // A code list: a short code, its description, the row key.
    TableDef codeTable(const char *name, const char *code, int codeWidth,
        const char *description = "DESCRIPT", int descriptionWidth = 45)
    {
        // Example: codeTable("CFGRACE", "RACE", 2) gives RACE as text 2 wide, DESCRIPT as text 45
        // wide, and a NOT NULL UNIQUEKEY with the index UX_CFGRACE_UNIQUEKEY.
        return Table(name).text(code, codeWidth).text(description, descriptionWidth).uniqueKey();
    }

    TableDef schemaVersionTable()
    {
        // DatabaseName is NOT NULL and the only primary-key column, so each database has at most
        // one version row; the PostgreSQL script's ON CONFLICT relies on that key.
        return Table("SchemaVersion")
            .text("DatabaseName", 30)
            .notNull()
            .integer("Version")
            .notNull()
            .dateTime("AppliedAt")
            .primaryKey({ "DatabaseName" });
    }

    // The audit trail of a database's custody, user or access records. The
    // time is the server's, kept as the text the hash was taken over. Rows
    // of schema version 4 have no HashVersion (version 1 of the hash).
    TableDef auditLogTable()
    {
        // The Jail, EmpMast and UserAccess databases share this definition. SeqNo is the primary
        // key, and IX_AuditLog_TableName_RecordKey groups one record's rows by table and key. The
        // Replay index is built on the embedded backend only.
        return Table("AuditLog")
            .integer("SeqNo")
            .notNull()
            .text("ChangedAt", 23)
            .notNull()
            .text("LoginName", 30)
            .text("OfficerNo", 15)
            .text("ComputerName", 64)
            .text("ProgramName", 128)
            .text("TableName", 30)
            .notNull()
            .key("RecordKey")
            .text("Action", 10)
            .notNull()
            .memo("Changes")
            .text("ScanSource", 10)
            .text("PrevHash", 64)
            .text("RowHash", 64)
            .notNull()
            .integer("HashVersion")
            .text("DatabaseLogin", 128)
            .primaryKey({ "SeqNo" })
            .index({ "TableName", "RecordKey" })
            // audit verify replays every record from its rows in key order.
            .embeddedIndex(
                "Replay", { "TableName", "RecordKey", "SeqNo", "ChangedAt", "Action", "Changes" });
    }

    // The Jail database holds the movement log and bookings, location codes and rules, counts,
    // keep-separate rules, acknowledgements, report exports and the change counter.
    DatabaseDef jail()
    {
        // A database starts with its name and no tables or views; suiteDatabases later prepends
        // SchemaVersion.
        DatabaseDef db { Db::Jail, {}, {} };
        // The indexes made here are UX_Movelog_UNIQUEKEY, IX_Movelog_BookNo_Active,
        // IX_Movelog_ActiveLocation, IX_Movelog_ActiveBooking, IX_Movelog_EnRouteTo and
        // IX_Movelog_BookNo_CheckInDate, and the three partial ones cover only rows with Active =
        // 1. The upgrade scripts list several of these by name, so renaming one here means
        // changing those lists too.
        db.tables << Table("Movelog")
                         .integer("Status")
                         .text("MNINo", 15)
                         .bookNo("BookNo", 15)
                         .dateTime("CheckInDate")
                         .dateTime("CheckInTime")
                         .dateTime("CheckOutDate")
                         .dateTime("CheckOutTime")
                         .text("Location", 30)
                         .text("NextLocation", 30)
                         .integer("Exception")
                         .text("CheckInOfficerNo", 15)
                         .text("CheckInOfficerName", 30)
                         .text("CheckOutOfficerNo", 15)
                         .text("CheckOutOfficerName", 30)
                         .memo("Comments")
                         .boolean("Active")
                         .uniqueKey()
                         .index({ "BookNo", "Active" })
                         // A location's inmates now: a count's expected list.
                         .partialIndex("ActiveLocation", { "Location" }, "Active = 1")
                         // The roll's active record of each booking, read from
                         // the index alone. Active follows BookNo so that the
                         // planner takes it over IX_Movelog_BookNo_Active.
                         .partialIndex("ActiveBooking",
                             { "BookNo", "Active", "Status", "Location", "NextLocation",
                                 "CheckInDate", "CheckInTime", "CheckOutDate", "CheckOutTime" },
                             "Active = 1")
                         // Who is on the way to a location: its late arrivals.
                         .partialIndex("EnRouteTo", { "NextLocation" }, "Active = 1")
                         // A booking's records from a day on: the reports.
                         .index({ "BookNo", "CheckInDate" });
        // Each database that keeps an audit trail gets its own copy of the same AuditLog
        // definition.
        db.tables << auditLogTable();
        // BookNo is padded and NOT NULL. IX_JailBook_InCustody is marked widened: an existing copy
        // is checked against its eight columns and is dropped and remade when the count differs.
        db.tables << Table("JailBook")
                         .text("KIVID", 15)
                         .bookNo("BookNo", 15)
                         .notNull()
                         .text("LName", 15)
                         .text("FName", 15)
                         .text("MName", 15)
                         .text("Title", 5)
                         .dateTime("DOB")
                         .text("Race", 2)
                         .text("Sex", 1)
                         .integer("Age")
                         .text("Height", 5)
                         .integer("Weight")
                         .text("Hair", 3)
                         .text("Eyes", 3)
                         .text("CellNo", 45)
                         .text("Bed", 15)
                         .boolean("EscapeRisk")
                         .boolean("HighProf")
                         .boolean("SuicideW")
                         .boolean("Isolation")
                         .boolean("Trusty")
                         .dateTime("BookDate")
                         .dateTime("BookTime")
                         .blob("InmPicture")
                         .boolean("Juvenile")
                         .text("FacilityID", 10)
                         .dateTime("ReleaseDate")
                         .uniqueKey()
                         .index({ "BookNo" })
                         // A person's bookings: keep-separate pairs outlive a booking.
                         .index({ "KIVID" })
                         // The history lists bookings in name order.
                         .index({ "LName", "FName" })
                         // The roll reads the bookings in custody of a facility
                         // from the index alone.
                         .partialIndex("InCustody",
                             { "FacilityID", "BookNo", "LName", "FName", "CellNo", "Bed",
                                 "Juvenile", "ReleaseDate" },
                             "ReleaseDate IS NULL")
                         .widened()
                         // The reports walk the bookings released since a day.
                         .index({ "ReleaseDate" });
        // The MOVEMENT index here is not unique, unlike the one LocationRules keeps on its own
        // MOVEMENT column.
        db.tables << Table("CFGMOVE")
                         .text("MOVEMENT", 30)
                         .notNull()
                         .text("DESCRIPT", 45)
                         .uniqueKey()
                         .index({ "MOVEMENT" });
        // Scans a station kept while offline and replayed: each journal id
        // with the location record its replay wrote, in the same transaction,
        // so that no scan is written twice.
        db.tables << Table("OfflineReplays")
                         .key("JournalId")
                         .notNull()
                         .key("RecordKey")
                         .notNull()
                         .bookNo("BookNo", 15)
                         .dateTime("ScannedAt")
                         .text("OfficerNo", 15)
                         .text("LoginName", 30)
                         .text("ComputerName", 64)
                         .text("ReviewedBy", 30)
                         .dateTime("ReplayedAt")
                         .primaryKey({ "JournalId" })
                         .index({ "RecordKey" });
        // The FACILITYID index is not unique either; only the row key has a unique index.
        db.tables << Table("CFGFACI")
                         .text("FACILITYID", 10)
                         .notNull()
                         .text("FACILITYDESC", 45)
                         .uniqueKey()
                         .index({ "FACILITYID" });
        // What the roll knows of a CFGMOVE location beyond its name; other
        // modules share CFGMOVE, so its columns stay as they are. Empty
        // values: no capacity, the site's transit time, every facility, no
        // parent.
        db.tables << Table("LocationRules")
                         .text("MOVEMENT", 30)
                         .notNull()
                         .text("Kind", 10)
                         .integer("Capacity")
                         .integer("TransitMinutes")
                         .text("FacilityID", 10)
                         .text("ParentLocation", 30)
                         .uniqueKey()
                         .index({ "MOVEMENT" }, true);
        // A closed count: who counted where and when, and its totals.
        // Location is empty for a count of a whole facility; Headcount is
        // the number entered when no wristbands were scanned.
        db.tables << Table("Counts")
                         .text("FacilityID", 10)
                         .text("Location", 30)
                         .dateTime("StartedAt")
                         .dateTime("ClosedAt")
                         .text("OfficerNo", 15)
                         .text("OfficerName", 30)
                         .text("ComputerName", 64)
                         .integer("Expected")
                         .integer("Counted")
                         .integer("Headcount")
                         .integer("Discrepancies")
                         .memo("Comments")
                         .uniqueKey()
                         .index({ "FacilityID", "ClosedAt" });
        // One line per booking a count expected or saw: what was seen, when,
        // where the log placed the inmate, and the officer's explanation.
        db.tables << Table("CountLines")
                         .key("CountKey")
                         .notNull()
                         .bookNo("BookNo", 15)
                         .text("Outcome", 10)
                         .boolean("Expected")
                         .integer("Scans")
                         .dateTime("ScannedAt")
                         .text("ScanSource", 10)
                         .integer("LoggedStatus")
                         .text("LoggedLocation", 30)
                         .text("LoggedNextLocation", 30)
                         .text("Explanation", 255)
                         .uniqueKey()
                         .index({ "CountKey" });
        // Two inmates who must never be in one place, each named by booking
        // number and by person (KIVID), so that a new booking of the same
        // person keeps the rule; in force from SeparateSince until (not
        // including) SeparateUntil, or for good.
        db.tables << Table("KeepSeparate")
                         .bookNo("BookNo1", 15)
                         .notNull()
                         .text("KIVID1", 15)
                         .bookNo("BookNo2", 15)
                         .notNull()
                         .text("KIVID2", 15)
                         .text("Reason", 255)
                         .notNull()
                         .dateTime("SeparateSince")
                         .notNull()
                         .dateTime("SeparateUntil")
                         .uniqueKey()
                         .index({ "BookNo1" })
                         .index({ "BookNo2" })
                         .index({ "KIVID1" })
                         .index({ "KIVID2" });
        // An officer's note that an inmate overdue on the way (the checked-out
        // record RecordKey) is known of: who, when, where, and what was done.
        db.tables << Table("OverdueAcknowledgements")
                         .key("RecordKey")
                         .notNull()
                         .bookNo("BookNo", 15)
                         .text("Location", 30)
                         .dateTime("AcknowledgedAt")
                         .notNull()
                         .text("OfficerNo", 15)
                         .text("OfficerName", 30)
                         .text("ComputerName", 64)
                         .text("Note", 255)
                         .uniqueKey()
                         .index({ "RecordKey" });
        // Every report exported: who, which, over what, how many rows, to
        // which file. Written with its audit row before the file is kept.
        db.tables << Table("ReportExports")
                         .dateTime("ExportedAt")
                         .text("LoginName", 30)
                         .text("OfficerNo", 15)
                         .text("ComputerName", 64)
                         .text("Report", 30)
                         .text("Format", 4)
                         .dateTime("RangeFrom")
                         .dateTime("RangeTo")
                         .text("FacilityID", 10)
                         .text("Subject", 60)
                         .integer("RowCount")
                         .text("FileName", 255)
                         .uniqueKey()
                         .index({ "ExportedAt" });
        // SQL Server's change feed: every write transaction adds one, the
        // windows that follow other stations read it.
        db.tables << Table("ChangeCounter").integer("Changes").notNull();
        // Tables are created in this order by every writer, after the SchemaVersion table that
        // suiteDatabases puts first.
        return db;
    }

    // The EmpMast database holds logins and their history, the employees, and their code lists.
    DatabaseDef empMast()
    {
        DatabaseDef db { Db::EmpMast, {}, {} };
        // UserName and WindowsUserName are case-insensitive on SQLite and PostgreSQL, so
        // UX_Users_UserName makes names that differ only in case collide on those backends.
        db.tables << Table("Users")
                         .textCi("UserName", 15)
                         .notNull()
                         .text("PerNo", 15)
                         .textCi("WindowsUserName", 30)
                         .boolean("UseWindowsAuthentication")
                         .text("EncryptedPassword", 255)
                         .dateTime("PwdLastChanged")
                         .boolean("PwdChangeNow")
                         .integer("FailedLogins")
                         .dateTime("LockedUntil")
                         .uniqueKey()
                         .index({ "UserName" }, true)
                         .index({ "WindowsUserName" })
                         .index({ "PerNo" });
        db.tables << auditLogTable();
        // PERNO has the unique index UX_EmpMast_PERNO, and DIVISION is a 22-character row-key
        // column.
        db.tables << Table("EmpMast")
                         .text("PERNO", 15)
                         .notNull()
                         .text("SSN", 11)
                         .text("FNAME", 15)
                         .text("MNAME", 15)
                         .text("LNAME", 25)
                         .text("NAME", 45)
                         .text("UNIT", 10)
                         .text("RANK", 15)
                         .text("EMPID", 10)
                         .text("BADGE_NUMBER", 10)
                         .text("CALLNO", 5)
                         .text("Office_No", 20)
                         .text("PrimaryAgency", 4)
                         .key("DIVISION")
                         .boolean("HIDE")
                         .uniqueKey()
                         .index({ "PERNO" }, true);
        // The index on UserName then LoginTime keeps one user's logins together in time order.
        db.tables << Table("LoginHistory")
                         .text("UserName", 15)
                         .dateTime("LoginTime")
                         .boolean("Success")
                         .boolean("PrimaryLogin")
                         .text("ModuleName", 128)
                         .text("ModuleVersion", 128)
                         .key("LoginSessionKey")
                         .text("ComputerName", 64)
                         .text("OSUserName", 30)
                         .uniqueKey()
                         .index({ "UserName", "LoginTime" });
        // One row per primary login; its key is the session key handed out.
        db.tables << Table("LoginSessions")
                         .text("UserName", 15)
                         .text("ModuleName", 128)
                         .text("ModuleVersion", 128)
                         .text("ComputerName", 64)
                         .dateTime("LoginTime")
                         .dateTime("LogoutTime")
                         .uniqueKey();
        // This gives IDTYPE (10 wide) and DESCRIPT (45); the next call names its description
        // column Description instead.
        db.tables << codeTable("CFG_EMPMAST_ID_TYPE", "IDTYPE", 10);
        db.tables << codeTable("CfgEmpMastHistType", "HistType", 10, "Description", 45);
        db.tables << Table("CfgEmpMastHistFields")
                         .text("FieldName", 30)
                         .text("Description", 45)
                         .boolean("Tracked")
                         .uniqueKey();
        return db;
    }

    // The UserAccess database holds each person's access grants and the list of modules, sections
    // and levels that can be granted.
    DatabaseDef userAccess()
    {
        DatabaseDef db { Db::UserAccess, {}, {} };
        // The index leads with PERNO, so one person's grants sit together in it.
        db.tables << Table("ACCESSv4")
                         .text("SUITE", 15)
                         .text("MODULE", 30)
                         .text("SECTION", 30)
                         .text("LEVEL", 4)
                         .text("PERNO", 15)
                         .uniqueKey()
                         .index({ "PERNO", "SUITE", "MODULE", "SECTION" });
        db.tables << auditLogTable();
        db.tables << Table("UAMODULES")
                         .text("SUITE", 15)
                         .text("MODULE", 30)
                         .text("SECTION", 30)
                         .text("LEVEL", 4)
                         .text("MODULEDESC", 60)
                         .text("SECTIONDESC", 60)
                         .text("LEVELDESC", 60)
                         .boolean("AVAILABLE")
                         .uniqueKey()
                         .index({ "SUITE", "MODULE", "SECTION", "LEVEL" });
        return db;
    }

    // The CFG database holds connection settings, agencies, shared settings, number series and the
    // suite's code lists.
    DatabaseDef cfg()
    {
        DatabaseDef db { Db::Cfg, {}, {} };
        // ConnectLib has no UNIQUEKEY; ProgramID, which is case-insensitive, is its primary key.
        db.tables << Table("ConnectLib")
                         .textCi("ProgramID", 30)
                         .notNull()
                         .text("ConnString", 1024)
                         .boolean("UseInitial")
                         .text("HelpFile", 255)
                         .text("LogFile", 255)
                         .primaryKey({ "ProgramID" });
        // ORG_ABBREV is NOT NULL, case-insensitive and unique. Every writer quotes or brackets
        // column names, so the reserved word PRIMARY can serve as a column name.
        db.tables << Table("CFGAGNCY")
                         .text("ORG", 60)
                         .textCi("ORG_ABBREV", 4)
                         .notNull()
                         .text("ORG_COUNTY", 30)
                         .text("ORG_STATE", 20)
                         .text("ORG_STATEA", 2)
                         .text("ORG_HEAD", 45)
                         .text("ORG_TITLE", 30)
                         .text("ORG_ADD", 60)
                         .text("ORG_CITY", 30)
                         .text("ORG_ZIP", 10)
                         .text("ORG_MADD", 60)
                         .text("ORG_MCITY", 30)
                         .text("ORG_MSTATE", 2)
                         .text("ORG_MZIP", 10)
                         .text("ORG_PHONE", 20)
                         .text("ORI", 9)
                         .integer("Pop_Served")
                         .boolean("PRIMARY")
                         .key("ServerKey")
                         .boolean("UseNIBRS")
                         .uniqueKey()
                         .index({ "ORG_ABBREV" }, true);
        db.tables << Table("CFGLOGO")
                         .key("AGENCY")
                         .text("Description", 45)
                         .blob("AgencyLogo")
                         .uniqueKey()
                         .index({ "AGENCY" });
        // VariableGroup and VariableId are case-insensitive and unique together, so a group such
        // as PasswordPolicy finds its values however they are spelled. The row key column is
        // spelled UniqueKey, so its index is UX_SHAREDINI_UniqueKey.
        db.tables << Table("SHAREDINI")
                         .textCi("VariableGroup", 50)
                         .notNull()
                         .textCi("VariableId", 50)
                         .notNull()
                         .memo("VariableValue")
                         .uniqueKey("UniqueKey")
                         .index({ "VariableGroup", "VariableId" }, true);
        // One numbering series per type and agency; an empty AGENCY serves
        // every agency without a series of its own.
        db.tables << Table("CfgNextNumber")
                         .textCi("TYPE", 3)
                         .notNull()
                         .textCi("AGENCY", 4)
                         .notNull()
                         .text("DESCRIPT", 45)
                         .text("PREFIX", 12)
                         .integer("NEXTNUMBER")
                         .notNull()
                         .integer("WIDTH")
                         .uniqueKey()
                         .index({ "TYPE", "AGENCY" }, true);
        // CFGGNXTN has only its three columns and a row key, with no index beyond
        // UX_CFGGNXTN_UNIQUEKEY.
        db.tables
            << Table("CFGGNXTN").text("TYPE", 3).text("AGENCY", 4).text("DESCRIPT", 45).uniqueKey();
        db.tables << Table("CfgServer")
                         .text("ServerName", 50)
                         .text("Description", 60)
                         .text("ORG_ABBREV", 4)
                         .uniqueKey();
        db.tables << Table("CFGDIVISIONS").text("DIVISION", 45).text("ORG_ABBREV", 4).uniqueKey();
        db.tables << codeTable("CFGRACE", "RACE", 2);
        db.tables << codeTable("CFGGEND", "GENDER", 1);
        db.tables << Table("CFGUNIT")
                         .text("ORG_ABBREV", 4)
                         .text("ORG_UNIT", 10)
                         .text("GEO_PRIMARY_AREA", 10)
                         .text("DESCRIPT", 45)
                         .uniqueKey();
        db.tables << codeTable("CFGRANK", "RANK", 15);
        db.tables << codeTable("CFGPUNIT", "UNITPOS", 10);
        db.tables << codeTable("CFGPOSIT", "POSITION", 15);
        db.tables << Table("AREACODE").text("AREACODE", 3).uniqueKey();
        db.tables << codeTable("CFGINTEL", "CODE", 10);
        db.tables << codeTable("CFGHAIR", "CODE", 3);
        db.tables << codeTable("CFGEYES", "CODE", 3);
        // GANGCFG's code column is NAME, 45 wide, with a 60-wide DESCRIPT.
        db.tables << codeTable("GANGCFG", "NAME", 45, "DESCRIPT", 60);
        db.tables << codeTable("CFGSTATE", "CODE", 2);
        // CFGSTATES names its columns State and StateName instead of a code and DESCRIPT.
        db.tables << codeTable("CFGSTATES", "State", 2, "StateName", 30);
        db.tables << codeTable("NCICCODE", "CODE", 10);
        db.tables << codeTable("VEHCLR", "CODE", 3);
        db.tables << codeTable("VEHSTYLE", "BODYSTYLE", 2);
        db.tables << Table("CfgChoices")
                         .text("GroupID", 30)
                         .integer("Priority")
                         .text("ShortDescr", 15)
                         .text("LongDescr", 60)
                         .text("Comment", 255)
                         .uniqueKey();
        // Each _FBI table pairs an FBI code column with the local code column; none has an index
        // but its row key.
        db.tables << Table("CFGRACE_FBI").text("FBI_RACECODE", 1).text("RACE", 2).uniqueKey();
        db.tables << Table("CFGHAIR_FBI").text("FBI_HAIRCODE", 3).text("CODE", 3).uniqueKey();
        db.tables << Table("CFGEYES_FBI").text("FBI_EYESCODE", 3).text("CODE", 3).uniqueKey();
        db.tables << Table("CFGGEND_FBI").text("FBI_GENDCODE", 1).text("GENDER", 1).uniqueKey();
        db.tables << Table("CfgAGNCYAPP")
                         .text("ORG_ABBREV", 4)
                         .text("Type", 15)
                         .text("Description", 60)
                         .uniqueKey();
        db.tables << Table("CFGIBRSChoices")
                         .text("GroupID", 30)
                         .text("Code", 10)
                         .text("Description", 60)
                         .uniqueKey();
        db.tables << Table("CFGIBRS")
                         .text("TableName", 30)
                         .text("LocalCode", 10)
                         .text("IBRSCode", 10)
                         .uniqueKey();
        db.tables << codeTable("CfgTerminateReason", "Code", 10, "Description", 60);
        db.tables << Table("CfgCourtTypes").text("CourtCode", 10).text("CourtDesc", 60).uniqueKey();
        db.tables << Table("CfgSubjectResistanceChoices")
                         .text("Category", 30)
                         .text("Choice", 60)
                         .uniqueKey();
        db.tables << Table("CfgCountry").text("Country", 60).text("Code", 3).uniqueKey();
        db.tables << Table("CfgPropertyType")
                         .text("PropertyType", 30)
                         .text("Description", 60)
                         .text("UCRCode", 10)
                         .dateTime("LastModified")
                         .text("ModifiedBy", 15)
                         .uniqueKey();
        db.tables << codeTable("CfgBusinessTypeStandard", "Code", 10, "Description", 60);
        db.tables << Table("CfgBusinessType")
                         .text("Code", 10)
                         .text("Description", 60)
                         .text("StandardCode", 10)
                         .uniqueKey();
        return db;
    }

    // The CAD database holds the names of the geographic levels, the primary areas, and street
    // address ranges with their areas.
    DatabaseDef cad()
    {
        DatabaseDef db { Db::Cad, {}, {} };
        // One row: what the site calls each level of its geographic areas.
        Table levels("CFG_CAD");
        // Each of the ten level names becomes a text column 20 wide, in this order.
        for (const char *name :
            { "GEO_PRIMARY_NAME", "GEO_LAW_SUB1_NAME", "GEO_LAW_SUB2_NAME", "GEO_LAW_SUB3_NAME",
                "GEO_FIRE_SUB1_NAME", "GEO_FIRE_SUB2_NAME", "GEO_FIRE_SUB3_NAME",
                "GEO_EMS_SUB1_NAME", "GEO_EMS_SUB2_NAME", "GEO_EMS_SUB3_NAME" })
            levels.text(name, 20);
        // uniqueKey is called on the builder after the loop, and the conversion to TableDef
        // happens as the table is appended.
        db.tables << levels.uniqueKey();
        db.tables << codeTable("CFG_PGEO", "GEO_PRIMARY_AREA", 10);
        db.tables << Table("CADGEO")
                         .text("STREET", 60)
                         .integer("LOW_ADDR")
                         .integer("HIGH_ADDR")
                         .text("CITY", 30)
                         .text("ZIP", 10)
                         .text("GEO_PRIMARY_AREA", 10)
                         .text("GEO_LAW_SUB1", 10)
                         .text("GEO_LAW_SUB2", 10)
                         .uniqueKey()
                         .index({ "STREET" });
        // The view reads the same ten columns from CFG_CAD, and every writer creates views after
        // all tables, so CFG_CAD exists first. SQL Server's CREATE OR ALTER and PostgreSQL's
        // CREATE OR REPLACE update an existing view, while SQLite's IF NOT EXISTS leaves an old
        // one as it is.
        db.views << ViewDef { QStringLiteral("vwqx_CfgGeoAreaNames"),
            QStringLiteral("SELECT GEO_PRIMARY_NAME, GEO_LAW_SUB1_NAME, GEO_LAW_SUB2_NAME, "
                           "GEO_LAW_SUB3_NAME, GEO_FIRE_SUB1_NAME, GEO_FIRE_SUB2_NAME, "
                           "GEO_FIRE_SUB3_NAME, GEO_EMS_SUB1_NAME, GEO_EMS_SUB2_NAME, "
                           "GEO_EMS_SUB3_NAME FROM CFG_CAD") };
        return db;
    }

    // The Offense database holds solvability questions, answers and score ranges, case roles and
    // activities, and the people an offense is restricted to.
    DatabaseDef offense()
    {
        DatabaseDef db { Db::Offense, {}, {} };
        db.tables << Table("CfgSolvabilityQuestions")
                         .integer("QuestionNo")
                         .text("Question", 255)
                         .integer("Weight")
                         .uniqueKey();
        db.tables << Table("CfgSolvabilityRecommendations")
                         .integer("MinScore")
                         .integer("MaxScore")
                         .text("Recommendation", 255)
                         .uniqueKey();
        db.tables << Table("CfgSolvabilityCheck")
                         .text("OffenseNo", 15)
                         .integer("QuestionNo")
                         .boolean("Answer")
                         .uniqueKey();
        db.tables << codeTable("CfgCaseRoles", "Role", 15, "Description", 60);
        db.tables << codeTable("CfgCaseActivity", "Activity", 15, "Description", 60);
        // An offense with rows here is open only to the people listed.
        db.tables << Table("OffenseRestrictedAccess")
                         .text("OffenseNo", 15)
                         .notNull()
                         .text("PerNo", 15)
                         .notNull()
                         .uniqueKey()
                         .index({ "OffenseNo", "PerNo" });
        return db;
    }

    // The MctWeb database holds paging gateways and a message queue whose rows each name a
    // gateway.
    DatabaseDef mctWeb()
    {
        DatabaseDef db { Db::MctWeb, {}, {} };
        db.tables << Table("PAGE_GTW")
                         .text("GATEWAY", 30)
                         .text("DESCRIPT", 60)
                         .text("ADDRESS", 255)
                         .uniqueKey();
        db.tables << Table("PAGE_TXQ")
                         .text("GATEWAY", 30)
                         .text("RECIPIENT", 60)
                         .memo("MESSAGE")
                         .dateTime("QUEUED")
                         .dateTime("SENT")
                         .uniqueKey();
        return db;
    }

    // Holds only the suite's shared functions; the version row marks it as ours.
    DatabaseDef qxAdmin()
    {
        // Once suiteDatabases has prepended SchemaVersion, its script is the database creation,
        // that one table and the version row.
        return DatabaseDef { Db::QxAdmin, {}, {} };
    }

    QString quoted(const QString &identifier)
    {
        // Any embedded double quote is doubled: a"b becomes "a""b".
        return u'"' + QString(identifier).replace(u'"', QStringLiteral("\"\"")) + u'"';
    }

    QString bracketed(const QString &identifier)
    {
        // Only the closing bracket needs doubling: a]b becomes [a]]b].
        return u'[' + QString(identifier).replace(u']', QStringLiteral("]]")) + u']';
    }

    // PostgreSQL folds unquoted names to lower case; the program's statements
    // name tables and columns unquoted, so the schema is made in lower case.
    QString pgQuoted(const QString &identifier)
    {
        // Example: Movelog becomes "movelog", and PK_SchemaVersion becomes "pk_schemaversion".
        return quoted(identifier.toLower());
    }

    // Builds one PostgreSQL column definition: the lower-case quoted name, the type, NOT NULL, and
    // then any CHECK.
    QString postgreSqlColumn(const ColumnDef &column)
    {
        const QString name = pgQuoted(column.name);
        QString type;
        QString check;
        switch (column.type) {
        case ColumnType::Text:
            // citext has no length of its own, so the width becomes a CHECK. caseInsensitive is
            // tested first, so it wins over padded.
            if (column.caseInsensitive) {
                type = QStringLiteral("citext");
                check = QStringLiteral(" CHECK (length(%1) <= %2)").arg(name).arg(column.width);
            } else if (column.padded) {
                // bpchar without a length compares without trailing blanks, as
                // SQL Server does, and keeps values as written (no padding).
                type = QStringLiteral("bpchar");
                check = QStringLiteral(" CHECK (length(%1) <= %2)").arg(name).arg(column.width);
            } else {
                // Other text keeps its width in the type; exact has no effect on PostgreSQL.
                type = QStringLiteral("varchar(%1)").arg(column.width);
            }
            break;
        case ColumnType::Memo:
            // Memo has no width and gets no length check on any backend.
            type = column.caseInsensitive ? QStringLiteral("citext") : QStringLiteral("text");
            break;
        case ColumnType::Integer:
            type = QStringLiteral("integer");
            break;
        case ColumnType::Float:
            type = QStringLiteral("double precision");
            break;
        case ColumnType::Boolean:
            // 0/1 as on the other servers: the statements compare with numbers.
            type = QStringLiteral("smallint");
            check = QStringLiteral(" CHECK (%1 IN (0, 1))").arg(name);
            break;
        case ColumnType::DateTime:
            // The value is kept to three decimal places of a second.
            type = QStringLiteral("timestamp(3)");
            break;
        case ColumnType::Blob:
            type = QStringLiteral("bytea");
            break;
        }
        // Example: bookNo("BookNo", 15).notNull() gives "bookno" bpchar NOT NULL CHECK
        // (length("bookno") <= 15).
        return name + u' ' + type + (column.notNull ? QStringLiteral(" NOT NULL") : QString())
            + check;
    }

    QString sqliteType(ColumnType type)
    {
        // These names only steer SQLite's type affinity, so BOOLEAN and DATETIME both get NUMERIC
        // affinity; the text width lives in the CHECK that sqliteColumn adds.
        switch (type) {
        case ColumnType::Text:
        case ColumnType::Memo:
            return QStringLiteral("TEXT");
        case ColumnType::Integer:
            return QStringLiteral("INTEGER");
        case ColumnType::Float:
            return QStringLiteral("REAL");
        case ColumnType::Boolean:
            return QStringLiteral("BOOLEAN");
        case ColumnType::DateTime:
            return QStringLiteral("DATETIME");
        case ColumnType::Blob:
            return QStringLiteral("BLOB");
        }
        // This is reached only for a value outside the enum.
        return {};
    }

    // caseInsensitive and padded change nothing on SQL Server; only exact adds a collation, in
    // sqlServerColumn.
    QString sqlServerType(const ColumnDef &column)
    {
        switch (column.type) {
        case ColumnType::Text:
            // The declared width is enforced by the type itself, so no CHECK is added on SQL
            // Server.
            return QStringLiteral("varchar(%1)").arg(column.width);
        case ColumnType::Memo:
            return QStringLiteral("varchar(max)");
        case ColumnType::Integer:
            return QStringLiteral("int");
        case ColumnType::Float:
            return QStringLiteral("float");
        case ColumnType::Boolean:
            return QStringLiteral("bit");
        case ColumnType::DateTime:
            return QStringLiteral("datetime");
        case ColumnType::Blob:
            return QStringLiteral("varbinary(max)");
        }
        return {};
    }

    QString sqliteColumn(const ColumnDef &column)
    {
        // Example: textCi("UserName", 15).notNull() gives "UserName" TEXT NOT NULL COLLATE NOCASE
        // CHECK (length("UserName") <= 15).
        QString text = quoted(column.name) + u' ' + sqliteType(column.type);
        if (column.notNull)
            text += QStringLiteral(" NOT NULL");
        // NOCASE is taken over RTRIM when a column has both flags.
        if (column.caseInsensitive)
            text += QStringLiteral(" COLLATE NOCASE");
        else if (column.padded)
            text += QStringLiteral(" COLLATE RTRIM");
        // What SQL Server would refuse, the embedded backend refuses too.
        if (column.type == ColumnType::Text)
            text += QStringLiteral(" CHECK (length(%1) <= %2)")
                        .arg(quoted(column.name))
                        .arg(column.width);
        else if (column.type == ColumnType::Boolean)
            text += QStringLiteral(" CHECK (%1 IN (0, 1))").arg(quoted(column.name));
        return text;
    }

    QString whereClause(const IndexDef &index)
    {
        // An empty condition gives no clause; otherwise, for example, " WHERE Active = 1" is
        // appended.
        return index.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + index.where;
    }

    QString joined(const QStringList &names, QString (*quote)(const QString &))
    {
        // The quote function chooses the backend's style: quoted, bracketed or pgQuoted.
        QStringList parts;
        for (const QString &name : names)
            parts << quote(name);
        return parts.join(QStringLiteral(", "));
    }

} // namespace

// The first case-insensitive match wins. The pointer refers into the table's own list and is
// nullptr when no column matches.
const ColumnDef *TableDef::column(const QString &columnName) const
{
    for (const ColumnDef &c : columns) {
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

// Matching is case-insensitive, so fnqx_ColumnLength finds a table however a statement spells it.
const TableDef *DatabaseDef::table(const QString &tableName) const
{
    for (const TableDef &t : tables) {
        if (t.name.compare(tableName, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

const QList<DatabaseDef> &suiteDatabases()
{
    // A function-local static: the list is built once, on first use, and any pointer handed out by
    // findDatabase, table or column stays valid for the rest of the process.
    static const QList<DatabaseDef> databases = [] {
        QList<DatabaseDef> list { jail(), empMast(), userAccess(), cfg(), cad(), offense(),
            mctWeb(), qxAdmin() };
        for (DatabaseDef &db : list)
            db.tables.prepend(schemaVersionTable());
        return list;
    }();
    return databases;
}

// fnqx_ColumnLength calls this with a file's base name; the result is nullptr when no suite
// database has that name.
const DatabaseDef *findDatabase(const QString &name)
{
    for (const DatabaseDef &db : suiteDatabases()) {
        if (db.name.compare(name, Qt::CaseInsensitive) == 0)
            return &db;
    }
    return nullptr;
}

QString sqliteCreateTable(const TableDef &table, const QString &name, const QStringList &columns)
{
    QStringList parts;
    // Columns come out in the table's order, not in the order of `columns`, and a name that is not
    // among the table's columns is ignored. The primary key is written whichever columns were
    // chosen.
    for (const ColumnDef &column : table.columns) {
        if (columns.contains(column.name, Qt::CaseInsensitive))
            parts << sqliteColumn(column);
    }
    if (!table.primaryKey.isEmpty())
        parts << QStringLiteral("PRIMARY KEY (%1)").arg(joined(table.primaryKey, quoted));
    // `name` may differ from table.name, so one definition can create a table under another name;
    // IF NOT EXISTS leaves an existing table untouched.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n  %2\n)")
        .arg(quoted(name), parts.join(QStringLiteral(",\n  ")));
}

QStringList sqliteStatements(const DatabaseDef &database)
{
    QStringList statements;
    for (const TableDef &table : database.tables)
        statements << sqliteTableStatements(table);
    // Views follow every table, so the tables a view's SELECT reads already exist.
    for (const ViewDef &view : database.views)
        statements << QStringLiteral("CREATE VIEW IF NOT EXISTS %1 AS %2")
                          .arg(quoted(view.name), view.select);
    return statements;
}

// This only adds columns: an existing column whose definition changed is left alone.
QStringList sqliteAddedColumns(const TableDef &table, const QStringList &existing)
{
    QStringList statements;
    for (const ColumnDef &column : table.columns) {
        // Example: with existing {"SeqNo", "ChangedAt"} on AuditLog, every other AuditLog column
        // gets its own ALTER TABLE ... ADD COLUMN, in definition order; names compare without
        // regard to case.
        if (!existing.contains(column.name, Qt::CaseInsensitive))
            statements << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                              .arg(quoted(table.name), sqliteColumn(column));
    }
    return statements;
}

QStringList sqliteTableStatements(const TableDef &table)
{
    QStringList columns;
    for (const ColumnDef &column : table.columns)
        columns << column.name;
    // All of the table's columns are used, in definition order.
    QStringList statements { sqliteCreateTable(table, table.name, columns) };
    // Every index is included, embedded-only ones as well, and partial ones get their WHERE
    // clause.
    for (const IndexDef &index : table.indexes) {
        statements << QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)%5")
                          .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(),
                              quoted(index.name), quoted(table.name), joined(index.columns, quoted),
                              whereClause(index));
    }
    return statements;
}

namespace {

    QString sqlServerColumn(const ColumnDef &column)
    {
        // Example: key("RecordKey") gives [RecordKey] varchar(22) COLLATE Latin1_General_BIN2
        // NULL. Each column states NULL or NOT NULL, so nullability does not depend on the
        // session's defaults.
        return bracketed(column.name) + u' ' + sqlServerType(column)
            + (column.exact ? QStringLiteral(" COLLATE Latin1_General_BIN2") : QString())
            + (column.notNull ? QStringLiteral(" NOT NULL") : QStringLiteral(" NULL"));
    }

    // CREATE INDEX, only when missing.
    QString sqlServerIndexStatement(const TableDef &table, const IndexDef &index)
    {
        // A filtered index, and every later write to its table, needs
        // QUOTED_IDENTIFIER on; sqlcmd starts with it off.
        const QString setting
            = index.where.isEmpty() ? QString() : QStringLiteral("SET QUOTED_IDENTIFIER ON;\nGO\n");
        // For a widened index, an existing copy whose sys.index_columns count (key and included
        // columns) differs from the definition is dropped, so the guarded CREATE below makes it
        // anew. Example: IX_JailBook_InCustody defines eight columns, so a copy with three is
        // dropped and rebuilt.
        const QString narrower = !index.widened
            ? QString()
            : QStringLiteral("IF EXISTS (SELECT 1 FROM sys.indexes i WHERE i.name = N'%1' AND "
                             "i.object_id = OBJECT_ID(N'dbo.%2') AND (SELECT COUNT(*) FROM "
                             "sys.index_columns c WHERE c.object_id = i.object_id AND c.index_id "
                             "= i.index_id) <> %3)\n    DROP INDEX %4 ON [dbo].%5;\nGO\n")
                  .arg(index.name, table.name)
                  .arg(index.columns.size())
                  .arg(bracketed(index.name), bracketed(table.name));
        // Each step ends with GO, so sqlcmd sends it as its own batch, and the IF NOT EXISTS on
        // sys.indexes makes a rerun create nothing.
        return setting + narrower
            + QStringLiteral("IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'%1' "
                             "AND object_id = OBJECT_ID(N'dbo.%2'))\n"
                             "    CREATE %3INDEX %4 ON [dbo].%5 (%6)%7;\nGO\n")
                  .arg(index.name, table.name, index.unique ? QStringLiteral("UNIQUE ") : QString(),
                      bracketed(index.name), bracketed(table.name),
                      joined(index.columns, bracketed), whereClause(index));
    }

    // CREATE TABLE and its indexes, each only when missing.
    QString sqlServerTableStatements(const TableDef &table)
    {
        // N'U' limits OBJECT_ID to user tables, so a view or other object with the same name does
        // not count as the table.
        const QString objectName = QStringLiteral("N'dbo.%1'").arg(table.name);
        QStringList parts;
        for (const ColumnDef &column : table.columns)
            parts << sqlServerColumn(column);
        if (!table.primaryKey.isEmpty()) {
            // Example: SchemaVersion gets CONSTRAINT [PK_SchemaVersion] PRIMARY KEY
            // ([DatabaseName]).
            parts << QStringLiteral("CONSTRAINT %1 PRIMARY KEY (%2)")
                         .arg(bracketed(QStringLiteral("PK_") + table.name),
                             joined(table.primaryKey, bracketed));
        }
        // An existing table is left as it is, and no columns are added to it here.
        QString script
            = QStringLiteral(
                "IF OBJECT_ID(%1, N'U') IS NULL\nCREATE TABLE [dbo].%2 (\n    %3\n);\nGO\n")
                  .arg(objectName, bracketed(table.name), parts.join(QStringLiteral(",\n    ")));
        for (const IndexDef &index : table.indexes) {
            if (!index.embeddedOnly)
                script += sqlServerIndexStatement(table, index);
        }
        return script;
    }

} // namespace

QString sqlServerTableScript(const DatabaseDef &database)
{
    // The name is single-quoted for use as a string literal in the script.
    const QString nameLiteral = u'\'' + database.name + u'\'';
    QString script;
    script += QStringLiteral(
        "-- Tables, indexes and views of the %1 database. Generated by\n"
        "-- \"movelog-admin write-sqlserver-scripts\"; edit the table definitions\n"
        "-- in src/server/Schema.cpp, not this file. Safe to run again.\n\n")
                  .arg(database.name);
    // CREATE DATABASE and USE each run in their own batch, so the tables that follow are made in
    // that database.
    script += QStringLiteral("IF DB_ID(N%1) IS NULL\n    CREATE DATABASE %2;\nGO\nUSE %2;\nGO\n\n")
                  .arg(nameLiteral, bracketed(database.name));
    for (const TableDef &table : database.tables)
        script += sqlServerTableStatements(table) + u'\n';
    for (const ViewDef &view : database.views) {
        // CREATE OR ALTER replaces an existing view's SELECT with the one defined here.
        script += QStringLiteral("CREATE OR ALTER VIEW [dbo].%1 AS\n%2;\nGO\n\n")
                      .arg(bracketed(view.name), view.select);
    }
    // Run again over an older site, the script brings it to this version.
    script += QStringLiteral(
        "IF NOT EXISTS (SELECT 1 FROM [dbo].[SchemaVersion] WHERE [DatabaseName] = %1)\n"
        "    INSERT INTO [dbo].[SchemaVersion] ([DatabaseName], [Version], [AppliedAt])\n"
        "    VALUES (%1, %2, GETDATE());\n"
        "ELSE\n"
        "    UPDATE [dbo].[SchemaVersion] SET [Version] = %2, [AppliedAt] = GETDATE()\n"
        "    WHERE [DatabaseName] = %1 AND [Version] < %2;\nGO\n")
                  .arg(nameLiteral)
                  .arg(SchemaVersion);
    // The script ends with the version row, which is inserted when missing and otherwise raised
    // only when lower, so rerunning an older script keeps a newer version.
    return script;
}

QString sqlServerUpgradeScript(
    const QString &purpose, const QStringList &tableNames, const QStringList &indexNames)
{
    // `purpose` follows "-- ", so each line break in it must be followed by "-- " for the later
    // lines to stay comments, as the callers below do.
    QString script = QStringLiteral(
        "-- %1.\n"
        "-- Only what is missing is made: for a site that keeps its own databases\n"
        "-- (see README.md). Generated by \"movelog-admin write-sqlserver-scripts\";\n"
        "-- edit the table definitions in src/server/Schema.cpp, not this file.\n"
        "-- Safe to run again.\n\n")
                         .arg(purpose);
    for (const DatabaseDef &database : suiteDatabases()) {
        QString statements;
        for (const TableDef &table : database.tables) {
            // A named table brings all of its indexes with it, so its per-index loop is skipped;
            // table names compare case-sensitively.
            if (tableNames.contains(table.name)) {
                statements += sqlServerTableStatements(table) + u'\n';
                continue;
            }
            // Otherwise only the indexes listed in indexNames are written, for example
            // IX_Movelog_ActiveLocation into the Jail database.
            for (const IndexDef &index : table.indexes) {
                if (indexNames.contains(index.name))
                    statements += sqlServerIndexStatement(table, index) + u'\n';
            }
        }
        // A database with nothing to add gets no USE either.
        if (!statements.isEmpty())
            script += QStringLiteral("USE %1;\nGO\n").arg(bracketed(database.name)) + statements;
    }
    return script;
}

QString rollUpgradeScript()
{
    // Example: Jail gets the full statements for LocationRules, Counts, CountLines and
    // ChangeCounter, plus the indexes IX_Movelog_ActiveLocation and IX_JailBook_InCustody. No
    // other database defines any of these names, so no other USE appears.
    return sqlServerUpgradeScript(
        QStringLiteral("Adds the roll's and the counts' tables (location rules, counts and\n"
                       "-- their lines, the change counter) and the indexes they read by"),
        { QStringLiteral("LocationRules"), QStringLiteral("Counts"), QStringLiteral("CountLines"),
            QStringLiteral("ChangeCounter") },
        { QStringLiteral("IX_Movelog_ActiveLocation"), QStringLiteral("IX_JailBook_InCustody") });
}

QString alertsUpgradeScript()
{
    // KeepSeparate and OverdueAcknowledgements come with every index they define, and Movelog and
    // JailBook get only the one named index each.
    return sqlServerUpgradeScript(
        QStringLiteral("Adds the alerts' tables (keep-separate pairs, acknowledgements of late\n"
                       "-- arrivals) and the indexes they read by"),
        { QStringLiteral("KeepSeparate"), QStringLiteral("OverdueAcknowledgements") },
        { QStringLiteral("IX_Movelog_EnRouteTo"), QStringLiteral("IX_JailBook_KIVID") });
}

QString reportsUpgradeScript()
{
    // ReportExports is added in full, while Movelog and JailBook get only the two indexes named.
    return sqlServerUpgradeScript(
        QStringLiteral("Adds the record of exported reports and the indexes the reports read by"),
        { QStringLiteral("ReportExports") },
        { QStringLiteral("IX_Movelog_BookNo_CheckInDate"),
            QStringLiteral("IX_JailBook_ReleaseDate") });
}

QString rollIndexesUpgradeScript()
{
    // No table is named here. IX_JailBook_InCustody, being widened, is dropped and remade where
    // its column count differs, and IX_Movelog_ActiveBooking is created where it is missing.
    return sqlServerUpgradeScript(
        QStringLiteral("Widens the index of the bookings in custody and adds the one of the\n"
                       "-- active records by booking, so that the roll reads from them alone"),
        {},
        { QStringLiteral("IX_JailBook_InCustody"), QStringLiteral("IX_Movelog_ActiveBooking") });
}

QString sqlServerUpgradeScript(const QString &tableName)
{
    QString script = QStringLiteral(
        "-- Adds the %1 table, where it is missing, to every suite database that\n"
        "-- has one, for a site that keeps its own databases (see README.md), and\n"
        "-- the columns a later release gave it to a table made earlier.\n"
        "-- Generated by \"movelog-admin write-sqlserver-scripts\"; edit the table\n"
        "-- definitions in src/server/Schema.cpp, not this file. Safe to run again.\n\n")
                         .arg(tableName);
    for (const DatabaseDef &database : suiteDatabases()) {
        // database.table matches case-insensitively, so any spelling finds the table in every
        // database that has it; AuditLog, for example, is in Jail, EmpMast and UserAccess.
        if (const TableDef *table = database.table(tableName)) {
            script += QStringLiteral("USE %1;\nGO\n").arg(bracketed(database.name));
            script += sqlServerTableStatements(*table);
            for (const ColumnDef &column : table->columns) {
                // Example: for AuditLog, nullable columns such as HashVersion and DatabaseLogin
                // get an ALTER TABLE guarded by COL_LENGTH, while SeqNo, ChangedAt, TableName,
                // Action and RowHash are skipped.
                if (column.notNull)
                    continue; // a table made earlier has every column that must hold a value
                script += QStringLiteral("IF COL_LENGTH(N'dbo.%1', N'%2') IS NULL\n"
                                         "    ALTER TABLE [dbo].%3 ADD %4;\nGO\n")
                              .arg(table->name, column.name, bracketed(table->name),
                                  sqlServerColumn(column));
            }
            script += u'\n';
        }
    }
    return script;
}

QString postgreSqlTableScript(const DatabaseDef &database)
{
    // Unlike the SQL Server script, this one creates no database, so it must run inside the
    // database it names.
    QString script = QStringLiteral(
        "-- Tables, indexes and views of the %1 database. Generated by\n"
        "-- \"movelog-admin write-postgresql-scripts\"; edit the table definitions\n"
        "-- in src/server/Schema.cpp, not this file. Run it connected to the\n"
        "-- database %2 (psql -d %2). Safe to run again.\n\n")
                         .arg(database.name, database.name.toLower());
    // The citext extension must exist before any case-insensitive column uses it.
    script += QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext;\n\n");
    for (const TableDef &table : database.tables) {
        QStringList parts;
        for (const ColumnDef &column : table.columns)
            parts << postgreSqlColumn(column);
        if (!table.primaryKey.isEmpty()) {
            parts << QStringLiteral("CONSTRAINT %1 PRIMARY KEY (%2)")
                         .arg(pgQuoted(QStringLiteral("PK_") + table.name),
                             joined(table.primaryKey, pgQuoted));
        }
        script += QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n    %2\n);\n")
                      .arg(pgQuoted(table.name), parts.join(QStringLiteral(",\n    ")));
        // Indexes follow their table, and embedded-only ones are skipped.
        for (const IndexDef &index : table.indexes) {
            if (index.embeddedOnly)
                continue;
            if (index.widened) {
                // indnatts counts every column of the index, included ones too. to_regclass gives
                // NULL for a missing index, so the comparison is not true and nothing is dropped.
                // Example: an older IX_JailBook_InCustody with three columns, against the eight
                // defined, is dropped and then recreated below.
                script += QStringLiteral("DO $$ BEGIN IF (SELECT indnatts FROM pg_index WHERE "
                                         "indexrelid = to_regclass('%1')) <> %2 THEN DROP INDEX "
                                         "%1; END IF; END $$;\n")
                              .arg(pgQuoted(index.name))
                              .arg(index.columns.size());
            }
            script += QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)%5;\n")
                          .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(),
                              pgQuoted(index.name), pgQuoted(table.name),
                              joined(index.columns, pgQuoted), whereClause(index));
        }
        script += u'\n';
    }
    for (const ViewDef &view : database.views) {
        // CREATE OR REPLACE VIEW updates an existing view's query in place.
        script += QStringLiteral("CREATE OR REPLACE VIEW %1 AS\n%2;\n\n")
                      .arg(pgQuoted(view.name), view.select);
    }
    // ON CONFLICT relies on the primary key on databasename. The WHERE lets the update run only
    // when the stored version is lower, so rerunning an older script keeps a newer version.
    script += QStringLiteral(
        "INSERT INTO \"schemaversion\" (\"databasename\", \"version\", \"appliedat\")\n"
        "VALUES ('%1', %2, LOCALTIMESTAMP)\n"
        "ON CONFLICT (\"databasename\") DO UPDATE\n"
        "SET \"version\" = EXCLUDED.\"version\", \"appliedat\" = EXCLUDED.\"appliedat\"\n"
        "WHERE \"schemaversion\".\"version\" < EXCLUDED.\"version\";\n")
                  .arg(database.name)
                  .arg(SchemaVersion);
    return script;
}

} // namespace server
