-- The audit trail, written by the server itself (after routines/qxadmin.sql,
-- in every suite database; it adds triggers only where there are audited
-- tables). Safe to run again.
--
-- Every insert, update and delete of movelog, users and accessv4 leaves an
-- auditlog row, whoever makes it: the rows are written by a trigger function
-- that runs with its owner's rights (SECURITY DEFINER), so the role the
-- stations log in as needs, and gets, no right but SELECT on auditlog
-- (qxadmin_grantstation). Run this script as the site's owner role.
--
-- The program says who acts through transaction-local settings
-- (auditlog_setcontext); a change made with a station's credentials from any
-- other client is audited all the same, its context unknown (null), and the
-- server's own record of the login (databaselogin) is always there.
--
-- Each row's hash is SHA-256 over the same bytes as the program's
-- hashedText(): the previous hash, a line feed, then a JSON array of the
-- row's content (src/audit/AuditTrail.cpp). to_json escapes text exactly as
-- the program's JSON writer does. Rows of hash version 1 (no version, no
-- login in the array) stay verifiable.

DO $$
BEGIN
    IF to_regclass('auditlog') IS NOT NULL THEN
        IF NOT EXISTS (SELECT 1 FROM information_schema.columns
                        WHERE table_schema = current_schema() AND table_name = 'auditlog'
                          AND column_name = 'hashversion') THEN
            ALTER TABLE auditlog ADD COLUMN hashversion integer,
                                 ADD COLUMN databaselogin varchar(128);
        END IF;
    END IF;
END $$;

-- Who makes the coming changes of the current transaction; the settings end
-- with it. Dropped first: CREATE OR REPLACE cannot change the result type
-- an earlier form had.
DROP FUNCTION IF EXISTS auditlog_setcontext(text, text, text, text, text);
CREATE FUNCTION auditlog_setcontext(
    login text, officerno text, computer text, program text, scansource text)
RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    PERFORM set_config('movelog.login', coalesce(login, ''), true),
            set_config('movelog.officerno', coalesce(officerno, ''), true),
            set_config('movelog.computer', coalesce(computer, ''), true),
            set_config('movelog.program', coalesce(program, ''), true),
            set_config('movelog.scansource', coalesce(scansource, ''), true);
END $$;

-- The finding of a chain break the trigger met in the current transaction,
-- once, so the write that met it hands it to the station.
CREATE OR REPLACE FUNCTION auditlog_takechainbreak()
RETURNS text
LANGUAGE plpgsql AS $$
DECLARE
    found_break text := nullif(current_setting('movelog.chainbreak', true), '');
BEGIN
    IF found_break IS NOT NULL THEN
        PERFORM set_config('movelog.chainbreak', '', true);
    END IF;
    RETURN found_break;
END $$;

-- The hash of one row; null for a version this script does not know.
CREATE OR REPLACE FUNCTION auditlog_hash(
    version integer, seqno integer, changedat text, loginname text, officerno text,
    computername text, programname text, tablename text, recordkey text, action text,
    changes text, scansource text, databaselogin text, prevhash text)
RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN coalesce(version, 1) IN (1, 2) THEN
        encode(sha256(convert_to(
            coalesce(prevhash, '') || E'\n' || '['
            || CASE WHEN version = 2 THEN '2,' ELSE '' END
            || seqno::text || ','
            || concat_ws(',',
                   to_json(coalesce(changedat, ''))::text, to_json(coalesce(loginname, ''))::text,
                   to_json(coalesce(officerno, ''))::text,
                   to_json(coalesce(computername, ''))::text,
                   to_json(coalesce(programname, ''))::text,
                   to_json(coalesce(tablename, ''))::text, to_json(coalesce(recordkey, ''))::text,
                   to_json(coalesce(action, ''))::text, to_json(coalesce(changes, ''))::text,
                   to_json(coalesce(scansource, ''))::text)
            || CASE WHEN version = 2 THEN ',' || to_json(coalesce(databaselogin, ''))::text
                    ELSE '' END
            || ']', 'UTF8')), 'hex')
    END
$$;

-- The audited text of a column's value, as the program writes it: none for
-- null, the digest of a secret, times as YYYY-MM-DD HH:MM:SS.mmm, flags as
-- 1 or 0, everything else as the server writes it.
CREATE OR REPLACE FUNCTION auditlog_text(value jsonb, type regtype, secret boolean)
RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE
        WHEN value IS NULL OR jsonb_typeof(value) = 'null' THEN NULL
        WHEN secret THEN 'sha256:' || encode(sha256(convert_to(value #>> '{}', 'UTF8')), 'hex')
        WHEN type IN ('timestamp'::regtype, 'timestamptz'::regtype)
            THEN to_char((value #>> '{}')::timestamp, 'YYYY-MM-DD HH24:MI:SS.MS')
        WHEN type = 'boolean'::regtype
            THEN CASE WHEN (value #>> '{}')::boolean THEN '1' ELSE '0' END
        ELSE value #>> '{}'
    END
$$;

-- The audited columns of a row (to_jsonb of it) of the table `rel` and their
-- audited texts: all but the `ignored` columns, the `secrets` as digests.
CREATE OR REPLACE FUNCTION auditlog_values(rel regclass, row_values jsonb, ignored text[],
                                           secrets text[])
RETURNS TABLE (name text, value text)
LANGUAGE sql STABLE AS $$
    SELECT a.attname::text,
           auditlog_text(row_values -> a.attname::text, a.atttypid::regtype,
                         a.attname::text = ANY (secrets))
      FROM pg_attribute a
     WHERE a.attrelid = rel AND a.attnum > 0 AND NOT a.attisdropped
       AND NOT a.attname::text = ANY (ignored)
$$;

-- A row's audited state as the trail writes an insert of it
-- ({"column":[null,"text"],...}, columns in the program's order): what
-- audit verify compares the trail with, read in the server's own terms.
CREATE OR REPLACE FUNCTION auditlog_state(rel regclass, row_values jsonb, ignored text[],
                                          secrets text[])
RETURNS text
LANGUAGE sql STABLE AS $$
    SELECT '{' || coalesce(string_agg(to_json(v.name)::text || ':[null,' || to_json(v.value)::text
                                      || ']', ',' ORDER BY v.name COLLATE "C"), '') || '}'
      FROM auditlog_values(rel, row_values, ignored, secrets) v
     WHERE v.value IS NOT NULL
$$;

-- The trigger of an audited table. Its arguments: the table's name as the
-- trail names it, its key column, the columns left out (counters the login
-- keeps) and the columns kept only as a digest (secrets), as text arrays.
CREATE OR REPLACE FUNCTION auditlog_record() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
DECLARE
    audited text := TG_ARGV[0];
    keycolumn text := TG_ARGV[1];
    ignored text[] := TG_ARGV[2]::text[];
    secrets text[] := TG_ARGV[3]::text[];
    old_row jsonb := CASE WHEN TG_OP <> 'INSERT' THEN to_jsonb(OLD) END;
    new_row jsonb := CASE WHEN TG_OP <> 'DELETE' THEN to_jsonb(NEW) END;
    changes text;
    changed integer;
    login text := nullif(current_setting('movelog.login', true), '');
    officer text := nullif(current_setting('movelog.officerno', true), '');
    computer text := nullif(current_setting('movelog.computer', true), '');
    program text := nullif(current_setting('movelog.program', true), '');
    source text := nullif(current_setting('movelog.scansource', true), '');
    connected text := left(session_user || '@' || coalesce(host(inet_client_addr()), 'local'),
                           128);
    now_text text := to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS.MS');
    tail record;
    next_seqno integer := 1;
    previous text;
    finding text;
    mark_hash text;
BEGIN
    -- Columns in the program's order (code units of their names), each
    -- with the text it had and has, only where they differ.
    SELECT '{' || coalesce(string_agg(to_json(c.name)::text || ':['
                                      || coalesce(to_json(c.before)::text, 'null') || ','
                                      || coalesce(to_json(c.after)::text, 'null') || ']',
                                      ',' ORDER BY c.name COLLATE "C"), '') || '}',
           count(*)
      INTO changes, changed
      FROM (SELECT name, o.value AS before, n.value AS after
              FROM auditlog_values(TG_RELID, old_row, ignored, secrets) o
              FULL JOIN auditlog_values(TG_RELID, new_row, ignored, secrets) n USING (name)) c
     WHERE c.before IS DISTINCT FROM c.after;
    IF TG_OP = 'UPDATE' AND changed = 0 THEN
        RETURN NULL;
    END IF;

    -- Writers queue here for the next number until their transaction ends.
    LOCK TABLE auditlog IN SHARE ROW EXCLUSIVE MODE;
    SELECT * INTO tail FROM auditlog ORDER BY seqno DESC LIMIT 1;
    IF FOUND THEN
        next_seqno := tail.seqno + 1;
        previous := tail.rowhash;
        IF auditlog_hash(tail.hashversion, tail.seqno, tail.changedat, tail.loginname,
                         tail.officerno, tail.computername, tail.programname, tail.tablename,
                         tail.recordkey, tail.action, tail.changes, tail.scansource,
                         tail.databaselogin, tail.prevhash) IS DISTINCT FROM tail.rowhash THEN
            -- The change is never blocked: a new segment starts with a row
            -- that says what was found.
            finding := format('audit row %s (%s) does not match its hash', tail.seqno,
                              tail.changedat);
            mark_hash := auditlog_hash(2, next_seqno, now_text, login, officer, computer,
                                       program, 'AuditLog', NULL, 'BREAK',
                                       '{"found":' || to_json(finding)::text || '}', NULL,
                                       connected, NULL);
            INSERT INTO auditlog (seqno, changedat, loginname, officerno, computername,
                                  programname, tablename, recordkey, action, changes, scansource,
                                  prevhash, rowhash, hashversion, databaselogin)
            VALUES (next_seqno, now_text, login, officer, computer, program, 'AuditLog', NULL,
                    'BREAK', '{"found":' || to_json(finding)::text || '}', NULL, NULL,
                    mark_hash, 2, connected);
            next_seqno := next_seqno + 1;
            previous := mark_hash;
            PERFORM set_config('movelog.chainbreak', finding, true);
        END IF;
    END IF;
    INSERT INTO auditlog (seqno, changedat, loginname, officerno, computername, programname,
                          tablename, recordkey, action, changes, scansource, prevhash, rowhash,
                          hashversion, databaselogin)
    VALUES (next_seqno, now_text, login, officer, computer, program, audited,
            coalesce(new_row, old_row) ->> keycolumn, TG_OP, changes, source, previous,
            auditlog_hash(2, next_seqno, now_text, login, officer, computer, program, audited,
                          coalesce(new_row, old_row) ->> keycolumn, TG_OP, changes, source,
                          connected, previous),
            2, connected);
    RETURN NULL;
END $$;
-- Nobody makes triggers of their own with it.
REVOKE ALL ON FUNCTION auditlog_record() FROM PUBLIC;

-- The audited tables of this database, as src/audit/AuditTrail.cpp lists them:
-- the table, the name the trail gives it, its key column, the columns left
-- out and the columns kept only as a digest. Tables a database lacks are
-- passed over.
DO $$
DECLARE
    audited record;
BEGIN
    FOR audited IN
        SELECT * FROM (VALUES
            ('movelog', 'Movelog', 'uniquekey', '{}', '{}'),
            ('users', 'Users', 'uniquekey', '{failedlogins,lockeduntil}', '{encryptedpassword}'),
            ('accessv4', 'ACCESSv4', 'uniquekey', '{}', '{}'),
            ('locationrules', 'LocationRules', 'uniquekey', '{}', '{}'),
            ('counts', 'Counts', 'uniquekey', '{}', '{}'),
            ('countlines', 'CountLines', 'uniquekey', '{}', '{}'),
            ('offlinereplays', 'OfflineReplays', 'journalid', '{}', '{}'),
            ('keepseparate', 'KeepSeparate', 'uniquekey', '{}', '{}'),
            ('overdueacknowledgements', 'OverdueAcknowledgements', 'uniquekey', '{}', '{}'),
            ('reportexports', 'ReportExports', 'uniquekey', '{}', '{}')
        ) AS t (relation, name, keycolumn, ignored, secrets)
    LOOP
        IF to_regclass(audited.relation) IS NOT NULL THEN
            EXECUTE format('CREATE OR REPLACE TRIGGER auditlog_record '
                           'AFTER INSERT OR UPDATE OR DELETE ON %I FOR EACH ROW '
                           'EXECUTE FUNCTION auditlog_record(%L, %L, %L, %L)',
                           audited.relation, audited.name, audited.keycolumn, audited.ignored,
                           audited.secrets);
        END IF;
    END LOOP;
END $$;
