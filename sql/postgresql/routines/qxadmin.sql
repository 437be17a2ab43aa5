-- Shared functions of the suite. PostgreSQL has no queries across databases,
-- so this script runs in EVERY suite database (the SQL Server site keeps
-- them in qxadmin alone). Safe to run again.

-- A new GUID, under SQL Server's name.
CREATE OR REPLACE FUNCTION newid() RETURNS uuid
LANGUAGE sql VOLATILE AS $$ SELECT gen_random_uuid() $$;

-- The 22-character row key of a GUID: its 128 bits in base 64, most
-- significant digit first (a group of two hexadecimal digits, then ten of
-- three, each written as two base-64 digits).
CREATE OR REPLACE FUNCTION fnqx_getuniqueid(guid uuid) RETURNS varchar(22)
LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    hex text := replace(guid::text, '-', '');
    alphabet text := '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz{|';
    result text := '';
    pos int := 1;
    len int := 2;
    value int;
BEGIN
    WHILE pos <= 32 LOOP
        value := ('x' || lpad(substr(hex, pos, len), 8, '0'))::bit(32)::int;
        result := result || substr(alphabet, value / 64 + 1, 1) || substr(alphabet, value % 64 + 1, 1);
        pos := pos + len;
        len := 3;
    END LOOP;
    RETURN result;
END $$;

-- Who holds each record lock. The lock itself is a session-level advisory
-- lock on a hash of its name, so it ends with the session that took it.
CREATE TABLE IF NOT EXISTS recordlockholders (
    lockname text PRIMARY KEY,
    databasename varchar(30),
    tablename varchar(100),
    uniquekey varchar(22),
    computername varchar(30),
    username varchar(30),
    programname varchar(30),
    timelocked timestamp(3)
);
