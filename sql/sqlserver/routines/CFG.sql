-- Routines of the CFG database. Safe to run again.
USE [CFG];
GO

-- The next number of a series: the agency's own series, else the site-wide
-- one (empty AGENCY). The row stays locked from read to update, so two
-- stations never get the same number. Returns 0 with the number, or an
-- error code with a short description (it must fit NextNumber's 15
-- characters): 1 unknown series, 2 the next number no longer fits.
CREATE OR ALTER PROCEDURE dbo.qxsp_GetNextNumber
    @NumberType varchar(3),
    @Agency varchar(4),
    @ServerKey varchar(22),
    @NextNumber varchar(15) OUTPUT
AS
BEGIN
    SET NOCOUNT ON;
    SET XACT_ABORT ON;
    DECLARE @Key varchar(22), @Prefix varchar(12), @Number int, @Width int, @Digits varchar(12), @Text varchar(40);

    BEGIN TRANSACTION;
    SELECT TOP 1 @Key = UNIQUEKEY, @Prefix = ISNULL(PREFIX, ''), @Number = NEXTNUMBER, @Width = ISNULL(WIDTH, 0)
    FROM dbo.CfgNextNumber WITH (UPDLOCK, HOLDLOCK)
    WHERE [TYPE] = @NumberType AND AGENCY IN (@Agency, '')
    ORDER BY AGENCY DESC;

    IF @Key IS NULL
    BEGIN
        ROLLBACK TRANSACTION;
        SET @NextNumber = 'Unknown series';
        RETURN 1;
    END;

    SET @Digits = CAST(@Number AS varchar(12));
    IF @Width > LEN(@Digits)
        SET @Digits = REPLICATE('0', @Width - LEN(@Digits)) + @Digits;
    SET @Text = @Prefix + @Digits;
    IF DATALENGTH(@Text) > 15
    BEGIN
        ROLLBACK TRANSACTION;
        SET @NextNumber = 'Series full';
        RETURN 2;
    END;

    UPDATE dbo.CfgNextNumber SET NEXTNUMBER = NEXTNUMBER + 1 WHERE UNIQUEKEY = @Key;
    COMMIT TRANSACTION;
    SET @NextNumber = @Text;
    RETURN 0;
END;
GO

-- 0 when every property type carries its UCR code, else how many lack one.
CREATE OR ALTER PROCEDURE dbo.qxsp_GetPropertyItemUCRConfiguration
AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @Missing int = (SELECT COUNT(*) FROM dbo.CfgPropertyType
                            WHERE ISNULL(LTRIM(RTRIM(UCRCode)), '') = '');
    RETURN @Missing;
END;
GO
