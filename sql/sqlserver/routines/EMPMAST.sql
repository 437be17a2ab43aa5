-- Login, session and password routines of the EMPMAST database.
-- Safe to run again. Needs qxadmin.dbo.fnqx_GetUniqueID and CFG.dbo.SHAREDINI.
USE [EMPMAST];
GO

-- A function may not call CRYPT_GEN_RANDOM itself; it may read a view that does.
CREATE OR ALTER VIEW dbo.vwqx_PasswordSalt AS
SELECT CRYPT_GEN_RANDOM(16) AS Salt;
GO

-- One value of the site's password and login rules (CFG.dbo.SHAREDINI,
-- group PasswordPolicy); a missing or unreadable value gives the default.
CREATE OR ALTER FUNCTION dbo.fnqx_PasswordPolicy (@Id varchar(50), @Default int)
RETURNS int
AS
BEGIN
    DECLARE @Value int = TRY_CAST((SELECT TOP 1 VariableValue FROM CFG.dbo.SHAREDINI
                                   WHERE VariableGroup = 'PasswordPolicy' AND VariableId = @Id) AS int);
    RETURN CASE WHEN @Value IS NULL OR @Value < 0 THEN @Default ELSE @Value END;
END;
GO

-- Salted SHA2-512, iterated: SQL Server has no memory-hard password hash,
-- so the rounds make each guess cost.
CREATE OR ALTER FUNCTION dbo.fnqx_PasswordDigest (@Password varchar(15), @Salt varbinary(16), @Rounds int)
RETURNS varbinary(64)
AS
BEGIN
    DECLARE @Secret varbinary(15) = CAST(@Password AS varbinary(15));
    DECLARE @Digest varbinary(64) = HASHBYTES('SHA2_512', @Salt + @Secret);
    DECLARE @Round int = 1;
    WHILE @Round < @Rounds
    BEGIN
        SET @Digest = HASHBYTES('SHA2_512', @Digest + @Salt + @Secret);
        SET @Round += 1;
    END;
    RETURN @Digest;
END;
GO

-- The stored form of a password: $sha512$<rounds>$<salt>$<digest>, in hex.
-- The rounds are stored, so raising them later keeps old passwords valid.
CREATE OR ALTER FUNCTION dbo.fnqx_EncryptPassword (@Password varchar(15))
RETURNS varchar(255)
AS
BEGIN
    IF @Password IS NULL
        RETURN NULL;
    DECLARE @Rounds int = 10000;
    DECLARE @Salt varbinary(16) = (SELECT Salt FROM dbo.vwqx_PasswordSalt);
    RETURN '$sha512$' + CAST(@Rounds AS varchar(10)) + '$' + CONVERT(varchar(32), @Salt, 2) + '$'
        + CONVERT(varchar(128), dbo.fnqx_PasswordDigest(@Password, @Salt, @Rounds), 2);
END;
GO

-- 1 when the password is the user's. A name without a stored password
-- costs as much as one with it, so the time tells nothing.
CREATE OR ALTER FUNCTION dbo.fnqx_CheckPassword (@UserName varchar(15), @Password varchar(15))
RETURNS bit
AS
BEGIN
    DECLARE @Stored varchar(255) = (SELECT TOP 1 EncryptedPassword FROM dbo.Users WHERE UserName = @UserName);
    IF @Password IS NULL
        RETURN 0;
    IF @Stored IS NULL OR @Stored NOT LIKE '$sha512$%$%$%'
    BEGIN
        DECLARE @Spent varbinary(64) = dbo.fnqx_PasswordDigest(@Password, 0x00, 10000);
        RETURN 0;
    END;
    DECLARE @Rest varchar(255) = SUBSTRING(@Stored, 9, 255);
    DECLARE @RoundsEnd int = CHARINDEX('$', @Rest);
    DECLARE @Rounds int = TRY_CAST(LEFT(@Rest, @RoundsEnd - 1) AS int);
    SET @Rest = SUBSTRING(@Rest, @RoundsEnd + 1, 255);
    DECLARE @SaltEnd int = CHARINDEX('$', @Rest);
    IF @Rounds IS NULL OR @Rounds < 1 OR @SaltEnd < 2
        RETURN 0;
    DECLARE @Salt varbinary(16) = CONVERT(varbinary(16), LEFT(@Rest, @SaltEnd - 1), 2);
    DECLARE @Expected varchar(128) = SUBSTRING(@Rest, @SaltEnd + 1, 255);
    IF CONVERT(varchar(128), dbo.fnqx_PasswordDigest(@Password, @Salt, @Rounds), 2)
        = @Expected COLLATE Latin1_General_BIN2
        RETURN 1;
    RETURN 0;
END;
GO

-- The name login attempts are counted and recorded under. Users are found
-- by the database's collation, so every spelling of one user shares one
-- count: the stored name. A name nobody has is folded to upper case for the
-- same reason, so it answers like a real one.
CREATE OR ALTER FUNCTION dbo.fnqx_LoginHistoryName (@UserName varchar(15))
RETURNS varchar(15)
AS
BEGIN
    RETURN ISNULL((SELECT TOP 1 UserName FROM dbo.Users WHERE UserName = @UserName),
                  UPPER(@UserName));
END;
GO

-- Writes the history row of a login attempt; a successful primary login
-- also opens a session, whose key comes back in @LoginSessionKey.
CREATE OR ALTER PROCEDURE dbo.qxsp_WriteLoginHistory
    @UserName varchar(15),
    @Success bit,
    @PrimaryLogin bit,
    @ModuleName varchar(128),
    @ModuleVersion varchar(128),
    @LoginSessionKey varchar(22) OUTPUT
AS
BEGIN
    SET NOCOUNT ON;
    SET XACT_ABORT ON;
    DECLARE @Now datetime = GETDATE();
    DECLARE @Name varchar(15) = dbo.fnqx_LoginHistoryName(@UserName);
    SET @LoginSessionKey = NULL;
    BEGIN TRANSACTION;
    IF @Success = 1 AND @PrimaryLogin = 1
    BEGIN
        SET @LoginSessionKey = qxadmin.dbo.fnqx_GetUniqueID(NEWID());
        INSERT INTO dbo.LoginSessions (UserName, ModuleName, ModuleVersion, ComputerName, LoginTime, UNIQUEKEY)
        VALUES (@Name, @ModuleName, @ModuleVersion, LEFT(HOST_NAME(), 64), @Now, @LoginSessionKey);
    END;
    INSERT INTO dbo.LoginHistory (UserName, LoginTime, Success, PrimaryLogin, ModuleName, ModuleVersion,
                                  LoginSessionKey, ComputerName, OSUserName, UNIQUEKEY)
    VALUES (@Name, @Now, ISNULL(@Success, 0), ISNULL(@PrimaryLogin, 0), @ModuleName, @ModuleVersion,
            @LoginSessionKey, LEFT(HOST_NAME(), 64), LEFT(SUSER_SNAME(), 30), qxadmin.dbo.fnqx_GetUniqueID(NEWID()));
    COMMIT TRANSACTION;
    SET @LoginSessionKey = ISNULL(@LoginSessionKey, '');
    RETURN 0;
END;
GO

-- Checks a login. Returns 1 when accepted (with @PasswordExpired and, for a
-- primary login, the session key), 0 with @ErrorMessage otherwise. Unknown
-- names and wrong passwords get the same message. A name is locked while
-- its last LockoutThreshold attempts all failed and the latest is less than
-- LockoutMinutes old; the client retries without limit.
-- Check and record are one step under an exclusive lock per user name, so
-- parallel guesses queue and each sees the ones before it.
CREATE OR ALTER PROCEDURE dbo.qxsp_Login
    @UserName varchar(15),
    @Password varchar(15),
    @PasswordExpired bit OUTPUT,
    @ErrorMessage varchar(300) OUTPUT,
    @PrimaryLogin bit,
    @ModuleName varchar(128),
    @ModuleVersion varchar(128),
    @LoginSessionKey varchar(22) OUTPUT
AS
BEGIN
    SET NOCOUNT ON;
    SET XACT_ABORT ON;
    DECLARE @Now datetime = GETDATE();
    DECLARE @Threshold int = dbo.fnqx_PasswordPolicy('LockoutThreshold', 5);
    DECLARE @LockMinutes int = dbo.fnqx_PasswordPolicy('LockoutMinutes', 15);
    DECLARE @MaxAgeDays int = dbo.fnqx_PasswordPolicy('MaximumAgeDays', 90);
    DECLARE @Name varchar(15) = dbo.fnqx_LoginHistoryName(@UserName);
    -- Lock resources compare byte for byte; @Name is one spelling per user.
    DECLARE @Resource nvarchar(255) = N'qxsp_Login:' + ISNULL(@Name, N'');
    DECLARE @Granted int;
    DECLARE @Accepted bit = 0;
    DECLARE @Session varchar(22);

    SET @PasswordExpired = 0;
    SET @LoginSessionKey = '';
    SET @ErrorMessage = '';

    BEGIN TRANSACTION;
    EXEC @Granted = sp_getapplock @Resource = @Resource, @LockMode = 'Exclusive',
         @LockOwner = 'Transaction', @LockTimeout = 30000;
    IF @Granted < 0
    BEGIN
        ROLLBACK TRANSACTION;
        SET @ErrorMessage = 'The login could not be checked because the server is busy. Try again.';
        RETURN 0;
    END;
    SET @Now = GETDATE(); -- the wait for the lock may have taken a while

    IF @Threshold > 0
    BEGIN
        DECLARE @Failures int, @Latest datetime;
        SELECT @Failures = SUM(CASE WHEN Success = 0 THEN 1 ELSE 0 END), @Latest = MAX(LoginTime)
        FROM (SELECT TOP (@Threshold) Success, LoginTime FROM dbo.LoginHistory
              WHERE UserName = @Name ORDER BY LoginTime DESC) AS Recent;
        IF @Failures >= @Threshold AND DATEADD(minute, @LockMinutes, @Latest) > @Now
        BEGIN
            DECLARE @Minutes int = CEILING(DATEDIFF(second, @Now, DATEADD(minute, @LockMinutes, @Latest)) / 60.0);
            SET @ErrorMessage = 'Too many failed login attempts. Try again in ' + CAST(@Minutes AS varchar(10))
                + CASE WHEN @Minutes = 1 THEN ' minute.' ELSE ' minutes.' END;
        END;
    END;

    -- A locked name spends no time on its password.
    IF @ErrorMessage = ''
    BEGIN
        IF dbo.fnqx_CheckPassword(@UserName, @Password) = 0
            SET @ErrorMessage = 'Invalid user name or password.';
    END;

    IF @ErrorMessage = ''
    BEGIN
        SET @Accepted = 1;
        -- A password without a change date has never been chosen by its user.
        SELECT TOP 1 @PasswordExpired =
            CASE WHEN PwdChangeNow = 1 OR PwdLastChanged IS NULL
                      OR (@MaxAgeDays > 0 AND DATEADD(day, @MaxAgeDays, PwdLastChanged) <= @Now)
                 THEN 1 ELSE 0 END
        FROM dbo.Users WHERE UserName = @UserName;
    END;

    EXEC dbo.qxsp_WriteLoginHistory @UserName, @Accepted, @PrimaryLogin, @ModuleName, @ModuleVersion,
         @Session OUTPUT;
    IF @Accepted = 1
        SET @LoginSessionKey = @Session;
    COMMIT TRANSACTION;
    RETURN CASE WHEN @Accepted = 1 THEN 1 ELSE 0 END;
END;
GO

-- Closes a session. Returns 0 when one was closed, 1 when no open session
-- had that key.
CREATE OR ALTER PROCEDURE dbo.qxsp_Logout
    @LoginSessionKey varchar(22)
AS
BEGIN
    SET NOCOUNT ON;
    UPDATE dbo.LoginSessions SET LogoutTime = GETDATE()
    WHERE UNIQUEKEY = @LoginSessionKey AND LogoutTime IS NULL;
    RETURN CASE WHEN @@ROWCOUNT > 0 THEN 0 ELSE 1 END;
END;
GO

-- Judges a new password; returns 1 when acceptable, else 0 and the reason.
-- The rules fit the 15 upper-case characters the dialogs send.
CREATE OR ALTER PROCEDURE dbo.qxsp_CheckPasswordStrength
    @UserName varchar(15),
    @Password varchar(15),
    @ErrorMessage varchar(300) OUTPUT
AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @MinLength int = dbo.fnqx_PasswordPolicy('MinimumLength', 8);
    DECLARE @Candidate varchar(15) = ISNULL(@Password, '');
    SET @ErrorMessage = '';
    IF DATALENGTH(@Candidate) < @MinLength
        SET @ErrorMessage = 'The password must be at least ' + CAST(@MinLength AS varchar(10)) + ' characters long.';
    ELSE IF @Candidate NOT LIKE '%[A-Za-z]%' OR @Candidate NOT LIKE '%[0-9]%'
        SET @ErrorMessage = 'The password must contain both letters and digits.';
    ELSE IF LTRIM(RTRIM(@Candidate)) = LTRIM(RTRIM(ISNULL(@UserName, '')))
        SET @ErrorMessage = 'The password must not be the same as the user name.';
    ELSE IF dbo.fnqx_CheckPassword(@UserName, @Candidate) = 1
        SET @ErrorMessage = 'The new password must be different from the current password.';
    RETURN CASE WHEN @ErrorMessage = '' THEN 1 ELSE 0 END;
END;
GO
