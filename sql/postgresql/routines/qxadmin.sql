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

-- The declared width of a text column of this database, NULL for anything
-- else: what COLUMNPROPERTY(..., 'PRECISION') answers on SQL Server. A
-- case-blind column is citext with its width in a CHECK.
CREATE OR REPLACE FUNCTION fnqx_columnlength(tablename text, columnname text) RETURNS integer
LANGUAGE sql STABLE AS $$
    SELECT coalesce(
        (SELECT c.character_maximum_length::integer FROM information_schema.columns c
          WHERE c.table_schema = current_schema() AND c.table_name = lower($1)
            AND c.column_name = lower($2)),
        (SELECT (regexp_match(pg_get_constraintdef(k.oid), 'length\(.*<= (\d+)'))[1]::integer
           FROM pg_constraint k
           JOIN pg_class t ON t.oid = k.conrelid
           JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY (k.conkey)
          WHERE k.contype = 'c' AND t.relname = lower($1) AND a.attname = lower($2)
            AND t.relnamespace = current_schema()::regnamespace
          LIMIT 1))
$$;

-- Points a link of this database to another suite database (a postgres_fdw
-- server named after the database it reads, such as cfg_link) at that
-- database: the server's host or socket folder and port, the database's
-- name, and the role the link logs in as. An empty value drops the option
-- (libpq's default). PostgreSQL asks a role that is not a superuser for a
-- password on the link, so a site gives the link a role of its own.
CREATE OR REPLACE FUNCTION qxadmin_setdatabaselink(
    link text, host text, port text, dbname text, username text, password text)
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    item record;
    present boolean;
    target text;
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_foreign_server s WHERE s.srvname = link) THEN
        RAISE EXCEPTION 'Database % has no link %', current_database(), link;
    END IF;
    FOR item IN SELECT * FROM (VALUES ('host', host, false), ('port', port, false),
                                      ('dbname', dbname, false), ('user', username, true),
                                      ('password', password, true)) AS v(name, value, mapping)
    LOOP
        IF item.mapping THEN
            target := format('USER MAPPING FOR PUBLIC SERVER %I', link);
            present := EXISTS (SELECT 1 FROM pg_user_mappings m, unnest(m.umoptions) o
                                WHERE m.srvname = link AND m.usename = 'public'
                                  AND split_part(o, '=', 1) = item.name);
        ELSE
            target := format('SERVER %I', link);
            present := EXISTS (SELECT 1 FROM pg_foreign_server s, unnest(s.srvoptions) o
                                WHERE s.srvname = link AND split_part(o, '=', 1) = item.name);
        END IF;
        IF coalesce(item.value, '') = '' THEN
            IF present THEN
                EXECUTE format('ALTER %s OPTIONS (DROP %I)', target, item.name);
            END IF;
        ELSE
            EXECUTE format('ALTER %s OPTIONS (%s %I %L)', target,
                           CASE WHEN present THEN 'SET' ELSE 'ADD' END, item.name, item.value);
        END IF;
    END LOOP;
END $$;

-- Gives the role the stations log in as what they need in this database,
-- and no more: reading and writing the suite's tables, but only reading the
-- audit trail (the server's triggers write it) and the schema version. A
-- role that owns no table cannot disable a trigger either. Run it as the
-- tables' owner.
CREATE OR REPLACE FUNCTION qxadmin_grantstation(station text) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    EXECUTE format('GRANT CONNECT, TEMPORARY ON DATABASE %I TO %I', current_database(), station);
    EXECUTE format('GRANT USAGE ON SCHEMA public TO %I', station);
    EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %I',
                   station);
    EXECUTE format('GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO %I', station);
    IF to_regclass('auditlog') IS NOT NULL THEN
        EXECUTE format('REVOKE INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER '
                       'ON auditlog FROM %I', station);
    END IF;
    IF to_regclass('schemaversion') IS NOT NULL THEN
        EXECUTE format('REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON schemaversion FROM %I', station);
    END IF;
END $$;
