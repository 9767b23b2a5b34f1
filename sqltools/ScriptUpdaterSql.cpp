// The T-SQL texts of the script updater.
#include "sqltools/ScriptUpdater.h"

namespace qav::sqltools {

// The inserts of LogUpdate and writeSummary name no columns, so the order here, name, version,
// type, time, statement, is the order of their values; a new or moved column means changing both.
// The key covers name and version without the type, so one name can hold a given version only
// once, whatever its kind.
const char* const kVersionLogCreate =
    "CREATE TABLE [dbo].[QAVDBUpdateLog](\r\n"
    "\t[DBU_TableName] [varchar](50) NOT NULL,\r\n"
    "\t[DBU_Version] [int] NOT NULL,\r\n"
    "\t[DBU_Type] [varchar](30) NOT NULL,\r\n"
    "\t[DBU_Updated] [datetime] NOT NULL,\r\n"
    "\t[DBU_Statement] [varchar](max) NOT NULL,\r\n"
    " CONSTRAINT [DBU_ByTableName] PRIMARY KEY CLUSTERED \r\n"
    "(\r\n"
    "\t[DBU_TableName] ASC,\r\n"
    "\t[DBU_Version] ASC\r\n"
    ")WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, IGNORE_DUP_KEY = OFF, ALLOW_ROW_LOCKS = ON, "
    "ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]\r\n"
    ") ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]";

// Installed versions of every kind the script file knows ("Stored Procedure" included,
// so that such scripts are compared like the others).
const char* const kLoadVersions =
    "SELECT DBU_Type,DBU_TableName,MAX(DBU_Version) FROM QAVDBUpdateLog dl  Where DBU_Type "
    "IN('Function','Stored Procedure','Procedure','View','Trigger') GROUP by DBU_Type,DBU_TableName ORDER BY "
    "DBU_Type,DBU_TableName";

// The bracketed OBJECTNAME and PROPERTYNAME are placeholders for PropertyExists, not T-SQL
// identifiers, while [Version] is a real column alias. A minor_id of 0 limits the result to
// properties of the object itself, leaving out those of its columns. An unknown object makes
// OBJECT_ID null and gives no row.
const char* const kPropertyQuery = "SELECT CAST(Value AS nvarchar(500)) AS [Version] \r\n"
                                   "FROM sys.extended_properties AS ep \r\n"
                                   "WHERE ep.major_id = OBJECT_ID(N'[OBJECTNAME]') \r\n"
                                   "AND ep.name = N'[PROPERTYNAME]' AND ep.minor_id = 0;";

// The two property batches differ only in the procedure they call and in the wording of
// their error texts; {PROC}, {OP}, {PREP} and {NAME} are filled in below.
namespace {

// Names in braces are filled once at start-up by propBatch, names in square brackets on each call
// by fillProperty. PARSENAME counts from the right: dbo.F gives part 1 F and part 2 dbo, hence
// schema dbo and object F. One part means a schema, three a column, four are refused. The type
// list has no entry for triggers, which is why RunScript leaves them out. The final RAISERROR
// passes the message as an argument of %s, so percent signs in it are not read as format codes.
const char* const kPropTemplate = R"SQL(SET NOCOUNT ON;
DECLARE @ObjectName nvarchar(776), @PropertyName sysname, @PropertyValue sql_variant;
DECLARE @Part1 sysname, @Part2 sysname, @Part3 sysname, @Part4 sysname;
DECLARE @SchemaName sysname, @ObjName sysname, @ColumnName sysname, @ObjectType varchar(20);
DECLARE @ErrMsg nvarchar(2048), @ErrSeverity int, @ErrState int;
SET @ObjectName = N'[OBJECTNAME]';
SET @PropertyName = NULLIF(N'[PROPERTYNAME]', N'');
SET @PropertyValue = N'[PROPERTYVALUE]';
IF @PropertyName IS NULL SET @PropertyName = N'MS_Description';
SET @Part1 = PARSENAME(@ObjectName, 1);
SET @Part2 = PARSENAME(@ObjectName, 2);
SET @Part3 = PARSENAME(@ObjectName, 3);
SET @Part4 = PARSENAME(@ObjectName, 4);
IF @Part4 IS NOT NULL
BEGIN
    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;
    RAISERROR(N'Cannot specify 4-part names in {NAME}.', 18, 127);
    RETURN;
END;
IF @Part3 IS NOT NULL
    SELECT @SchemaName = @Part3, @ObjName = @Part2, @ColumnName = @Part1;
ELSE IF @Part2 IS NOT NULL
    SELECT @SchemaName = @Part2, @ObjName = @Part1;
ELSE
    SET @SchemaName = @Part1;
IF @ObjName IS NOT NULL
    SELECT @ObjectType = CASE RTRIM(o.type)
            WHEN 'U' THEN 'TABLE' WHEN 'IT' THEN 'TABLE' WHEN 'S' THEN 'TABLE'
            WHEN 'V' THEN 'VIEW'
            WHEN 'P' THEN 'PROCEDURE' WHEN 'X' THEN 'PROCEDURE' WHEN 'PC' THEN 'PROCEDURE'
            WHEN 'AF' THEN 'AGGREGATE'
            WHEN 'FT' THEN 'FUNCTION' WHEN 'FN' THEN 'FUNCTION' WHEN 'IF' THEN 'FUNCTION' WHEN 'TF' THEN 'FUNCTION'
            WHEN 'SN' THEN 'SYNONYM'
            WHEN 'SQ' THEN 'QUEUE'
        END
    FROM sys.objects AS o
    WHERE o.object_id = OBJECT_ID(QUOTENAME(@SchemaName) + N'.' + QUOTENAME(@ObjName));
BEGIN TRY
    IF @Part1 IS NULL
        EXEC sys.{PROC} @name = @PropertyName, @value = @PropertyValue;
    ELSE IF @ObjName IS NULL
        EXEC sys.{PROC} @name = @PropertyName, @value = @PropertyValue,
            @level0type = N'SCHEMA', @level0name = @SchemaName;
    ELSE IF @ColumnName IS NULL
        EXEC sys.{PROC} @name = @PropertyName, @value = @PropertyValue,
            @level0type = N'SCHEMA', @level0name = @SchemaName,
            @level1type = @ObjectType, @level1name = @ObjName;
    ELSE
        EXEC sys.{PROC} @name = @PropertyName, @value = @PropertyValue,
            @level0type = N'SCHEMA', @level0name = @SchemaName,
            @level1type = @ObjectType, @level1name = @ObjName,
            @level2type = N'COLUMN', @level2name = @ColumnName;
END TRY
BEGIN CATCH
    SELECT @ErrMsg = ERROR_MESSAGE(), @ErrSeverity = ERROR_SEVERITY(), @ErrState = ERROR_STATE();
    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;
    SET @ErrMsg = @ErrMsg + CASE
        WHEN @Part1 IS NULL THEN N' Error occurred while {OP} property {PREP} the current database.'
        WHEN @ObjName IS NULL THEN N' Error occurred while {OP} property {PREP} the [' + @SchemaName + N'] schema.'
        WHEN @ColumnName IS NULL THEN N' Error occurred while {OP} property {PREP} the [' + @SchemaName + N'].[' + @ObjName + N'] object.'
        ELSE N' Error occurred while {OP} property {PREP} the [' + @SchemaName + N'].[' + @ObjName + N'].[' + @ColumnName + N'] column.'
    END;
    RAISERROR(N'%s', @ErrSeverity, @ErrState, @ErrMsg);
END CATCH;)SQL";

// Makes one batch out of the template and leaves the square-bracket placeholders in place for
// fillProperty. The line ends are converted last, over the whole text, so the template itself has
// to hold plain LF.
std::string propBatch(const char* proc, const char* op, const char* prep, const char* name)
{
    std::string s = kPropTemplate;
    s = ReplaceAll(s, "{PROC}", proc);
    s = ReplaceAll(s, "{OP}", op);
    s = ReplaceAll(s, "{PREP}", prep);
    s = ReplaceAll(s, "{NAME}", name);
    // The server reads lines ending in CR LF like the rest of the updater's statements.
    return ReplaceAll(s, "\n", "\r\n");
}

} // namespace

// Both strings are built during static initialisation and must stay above the pointers taken from
// them, because objects within one source file are initialised in the order they are written.
static const std::string propInsertText = propBatch("sp_addextendedproperty", "adding", "to", "PropInsert");
// For dbo.F an error text from this batch ends with "Error occurred while updating property on the
// [dbo].[F] object."
static const std::string propUpdateText =
    propBatch("sp_updateextendedproperty", "updating", "on", "PropUpdate");
// The pointers stay valid because the strings behind them are constant and live until the program
// ends. They are null until this file's initialisation has run, so static initialisers elsewhere
// must not use them.
const char* const kPropInsert = propInsertText.c_str();
const char* const kPropUpdate = propUpdateText.c_str();

} // namespace qav::sqltools
