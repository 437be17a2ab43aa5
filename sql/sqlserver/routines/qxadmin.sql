-- Shared functions of the suite, in the qxadmin database. Safe to run again.
USE [qxadmin];
GO

-- The 22-character row key of a GUID: its 128 bits in base 64, most
-- significant digit first (a group of two hexadecimal digits, then ten of
-- three, each written as two base-64 digits).
CREATE OR ALTER FUNCTION dbo.fnqx_GetUniqueID (@Guid uniqueidentifier)
RETURNS varchar(22)
AS
BEGIN
    DECLARE @Hex char(32) = REPLACE(CONVERT(char(36), @Guid), '-', '');
    DECLARE @Alphabet char(64) = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz{|';
    DECLARE @Key varchar(22) = '';
    DECLARE @Pos int = 1, @Len int = 2, @Value int;
    WHILE @Pos <= 32
    BEGIN
        SET @Value = CONVERT(int, CONVERT(varbinary(2), RIGHT('0000' + SUBSTRING(@Hex, @Pos, @Len), 4), 2));
        SET @Key = @Key + SUBSTRING(@Alphabet, @Value / 64 + 1, 1) + SUBSTRING(@Alphabet, @Value % 64 + 1, 1);
        SET @Pos = @Pos + @Len;
        SET @Len = 3;
    END;
    RETURN @Key;
END;
GO
