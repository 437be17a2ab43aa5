-- Indexes the location history window reads by, for a site that keeps its
-- own JAIL schema: bookings in name order, and bookings and location
-- records by booking number. Optional; the window works without them, only
-- slower on a large Movelog. Same names as tables/JAIL.sql, so running both
-- is harmless. Safe to run again.
USE [JAIL];
GO
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_JailBook_LName_FName' AND object_id = OBJECT_ID(N'dbo.JailBook'))
    CREATE INDEX [IX_JailBook_LName_FName] ON [dbo].[JailBook] ([LName], [FName]);
GO
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_JailBook_BookNo' AND object_id = OBJECT_ID(N'dbo.JailBook'))
    CREATE INDEX [IX_JailBook_BookNo] ON [dbo].[JailBook] ([BookNo]);
GO
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_Movelog_BookNo_Active' AND object_id = OBJECT_ID(N'dbo.Movelog'))
    CREATE INDEX [IX_Movelog_BookNo_Active] ON [dbo].[Movelog] ([BookNo], [Active]);
GO
