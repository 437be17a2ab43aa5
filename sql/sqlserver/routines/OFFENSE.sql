-- Routines of the OFFENSE database. Safe to run again.
USE [OFFENSE];
GO

-- 1 unless the offense is restricted to a list of people that does not
-- name the person.
CREATE OR ALTER FUNCTION dbo.fnqx_PersonHasOffenseAccess (@OffenseNo varchar(15), @PerNo varchar(15))
RETURNS bit
AS
BEGIN
    IF NOT EXISTS (SELECT 1 FROM dbo.OffenseRestrictedAccess
                   WHERE OffenseNo = LTRIM(RTRIM(@OffenseNo)))
        RETURN 1;
    IF EXISTS (SELECT 1 FROM dbo.OffenseRestrictedAccess
               WHERE OffenseNo = LTRIM(RTRIM(@OffenseNo)) AND PerNo = LTRIM(RTRIM(@PerNo)))
        RETURN 1;
    RETURN 0;
END;
GO
