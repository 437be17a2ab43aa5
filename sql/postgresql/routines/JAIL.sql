-- The JAIL database's own rules beyond its tables (after routines/qxadmin.sql).
-- Safe to run again.

-- The database itself refuses a second active location record of a
-- booking; trailing blanks of booking numbers do not count, as on SQL Server.
CREATE UNIQUE INDEX IF NOT EXISTS ux_movelog_bookno_active ON movelog (rtrim(bookno))
    WHERE active = 1;
