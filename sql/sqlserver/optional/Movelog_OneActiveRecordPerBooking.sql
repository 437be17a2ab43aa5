-- Optional: lets the database itself refuse a second active location record
-- of a booking number, as the embedded backend does. Stations keep the rule
-- without it; a site that wants the database to guard it too runs this once.
-- A table that already holds such records is not changed: the script lists
-- the bookings and stops, so the site can close all but one record of each.
USE [JAIL];
GO
IF EXISTS (SELECT 1 FROM [dbo].[Movelog] WHERE [Active] = 1
           GROUP BY [BookNo] HAVING COUNT(*) > 1)
BEGIN
    SELECT [BookNo], COUNT(*) AS [ActiveRecords]
    FROM [dbo].[Movelog] WHERE [Active] = 1
    GROUP BY [BookNo] HAVING COUNT(*) > 1 ORDER BY [BookNo];
    RAISERROR (N'Movelog holds more than one active record for the bookings listed; nothing was changed.', 16, 1);
    RETURN;
END;
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'UX_Movelog_BookNo_Active'
               AND object_id = OBJECT_ID(N'dbo.Movelog'))
    CREATE UNIQUE INDEX [UX_Movelog_BookNo_Active] ON [dbo].[Movelog] ([BookNo])
        WHERE [Active] = 1;
GO
