-- Login, session and password routines of the EMPMAST database (after
-- routines/qxadmin.sql). Safe to run again.
-- qxsp_Login and qxsp_CheckPasswordStrength read the site's password rules
-- from the CFG database through the link cfg_link (see qxadmin_setdatabaselink).

-- Passwords are hashed on the server: bcrypt, cost 12.
CREATE EXTENSION IF NOT EXISTS pgcrypto;

CREATE OR REPLACE FUNCTION fnqx_encryptpassword(password varchar) RETURNS varchar(255)
LANGUAGE sql VOLATILE AS $$
    SELECT CASE WHEN $1 IS NULL THEN NULL ELSE crypt($1, gen_salt('bf', 12)) END
$$;

-- 1 when the password is the user's. A name without a stored password
-- costs as much as one with it, so the time tells nothing.
CREATE OR REPLACE FUNCTION fnqx_checkpassword(username citext, password varchar)
RETURNS smallint
LANGUAGE plpgsql STABLE AS $$
DECLARE
    stored text := (SELECT u.encryptedpassword FROM users u
                     WHERE u.username = fnqx_checkpassword.username LIMIT 1);
BEGIN
    IF password IS NULL THEN
        RETURN 0;
    END IF;
    IF stored IS NULL OR stored NOT LIKE '$2_$%' THEN
        PERFORM crypt(password, gen_salt('bf', 12));
        RETURN 0;
    END IF;
    RETURN CASE WHEN crypt(password, stored) = stored THEN 1 ELSE 0 END;
END $$;

-- The name login attempts are counted and recorded under: the stored
-- spelling of the user's name, or a name nobody has in upper case.
CREATE OR REPLACE FUNCTION fnqx_loginhistoryname(username citext) RETURNS varchar(15)
LANGUAGE sql STABLE AS $$
    SELECT coalesce((SELECT u.username::varchar FROM users u WHERE u.username = $1 LIMIT 1),
                    upper($1::text))
$$;

-- Writes the history row of a login attempt; a successful primary login
-- also opens a session, whose key comes back in LoginSessionKey.
CREATE OR REPLACE FUNCTION qxsp_writeloginhistory(
    username citext, success smallint, primarylogin smallint,
    modulename varchar, moduleversion varchar,
    INOUT loginsessionkey varchar DEFAULT NULL, OUT return_value integer)
LANGUAGE plpgsql AS $$
DECLARE
    now_ timestamp(3) := LOCALTIMESTAMP;
    name_ varchar(15) := fnqx_loginhistoryname(username);
    computer varchar(64) := left(coalesce(host(inet_client_addr()), 'localhost'), 64);
    session_key varchar(22);
BEGIN
    IF success = 1 AND primarylogin = 1 THEN
        session_key := fnqx_getuniqueid(newid());
        INSERT INTO loginsessions (username, modulename, moduleversion, computername, logintime,
                                   uniquekey)
        VALUES (name_, modulename, moduleversion, computer, now_, session_key);
    END IF;
    INSERT INTO loginhistory (username, logintime, success, primarylogin, modulename,
                              moduleversion, loginsessionkey, computername, osusername, uniquekey)
    VALUES (name_, now_, coalesce(success, 0), coalesce(primarylogin, 0), modulename,
            moduleversion, session_key, computer, left(session_user, 30),
            fnqx_getuniqueid(newid()));
    loginsessionkey := coalesce(session_key, '');
    return_value := 0;
END $$;

-- Closes a session. Returns 0 when one was closed, 1 when no open session
-- had that key.
CREATE OR REPLACE FUNCTION qxsp_logout(loginsessionkey varchar, OUT return_value integer)
LANGUAGE plpgsql AS $$
BEGIN
    UPDATE loginsessions SET logouttime = LOCALTIMESTAMP
     WHERE uniquekey = qxsp_logout.loginsessionkey AND logouttime IS NULL;
    return_value := CASE WHEN FOUND THEN 0 ELSE 1 END;
END $$;

-- The site's password rules are SHAREDINI rows (group PasswordPolicy) of the
-- CFG database. PostgreSQL has no queries across databases: a postgres_fdw
-- link reads them. It is made for a database "cfg" on the default server;
-- qxadmin_setdatabaselink points it at the site's.
CREATE EXTENSION IF NOT EXISTS postgres_fdw;
CREATE SERVER IF NOT EXISTS cfg_link FOREIGN DATA WRAPPER postgres_fdw OPTIONS (dbname 'cfg');
CREATE USER MAPPING IF NOT EXISTS FOR PUBLIC SERVER cfg_link;
CREATE FOREIGN TABLE IF NOT EXISTS cfg_sharedini (
    variablegroup varchar(50),
    variableid varchar(50),
    variablevalue text
) SERVER cfg_link OPTIONS (table_name 'sharedini');

-- One rule of the password policy, or `fallback` when the site has not set
-- it to a whole number of 0 or more. A link that fails raises its error:
-- logins are refused rather than checked without the site's rules. The link
-- is the owner's: the function reads it with the owner's rights, so the
-- stations' role needs none on it.
CREATE OR REPLACE FUNCTION fnqx_passwordpolicy(setting text, fallback integer) RETURNS integer
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, public AS $$
DECLARE
    stored text;
BEGIN
    SELECT btrim(s.variablevalue) INTO stored FROM cfg_sharedini s
     WHERE lower(s.variablegroup) = 'passwordpolicy' AND lower(s.variableid) = lower(setting)
     LIMIT 1;
    IF stored ~ '^[+]?[0-9]{1,9}$' THEN
        RETURN stored::integer;
    END IF;
    RETURN fallback;
END $$;

-- Checks a login and records the attempt. Attempts are counted under the
-- stored spelling of the name (fnqx_loginhistoryname), so every spelling of
-- one user shares one count. The name is locked while its last
-- LockoutThreshold attempts all failed and the latest is less than
-- LockoutMinutes old. Attempts on one name queue on a transaction lock; each
-- reads the lockout and records itself as failed before the password is
-- checked, so no more than the threshold are ever checked. A password
-- without a change date, marked for change or older than MaximumAgeDays is
-- expired. Returns 1 with the session key of a primary login, else 0 with
-- the reason.
CREATE OR REPLACE FUNCTION qxsp_login(
    username citext, password varchar,
    INOUT passwordexpired smallint DEFAULT NULL, INOUT errormessage varchar DEFAULT NULL,
    primarylogin smallint DEFAULT 0, modulename varchar DEFAULT NULL,
    moduleversion varchar DEFAULT NULL, INOUT loginsessionkey varchar DEFAULT NULL,
    OUT return_value integer)
LANGUAGE plpgsql AS $$
DECLARE
    threshold integer := fnqx_passwordpolicy('LockoutThreshold', 5);
    lockout_minutes integer := fnqx_passwordpolicy('LockoutMinutes', 15);
    maximum_age integer := fnqx_passwordpolicy('MaximumAgeDays', 90);
    name_ varchar(15) := fnqx_loginhistoryname(username);
    computer varchar(64) := left(coalesce(host(inet_client_addr()), 'localhost'), 64);
    row_key varchar(22) := fnqx_getuniqueid(newid());
    now_ timestamp(3);
    stored record;
    attempt record;
    failures integer := 0;
    latest timestamp(3);
    locked_until timestamp(3);
    seconds bigint;
    session_key varchar(22);
BEGIN
    PERFORM pg_advisory_xact_lock(1, hashtext(name_));
    -- The time after the wait: those before it have committed by now.
    now_ := clock_timestamp()::timestamp(3);
    IF threshold > 0 THEN
        FOR attempt IN SELECT h.success, h.logintime FROM loginhistory h
                        WHERE h.username = name_
                        ORDER BY h.logintime DESC, h.success ASC
                        LIMIT threshold
        LOOP
            IF attempt.success = 1 THEN
                failures := 0;
                EXIT;
            END IF;
            failures := failures + 1;
            IF failures = 1 THEN
                latest := attempt.logintime;
            END IF;
        END LOOP;
        IF failures >= threshold
           AND latest + lockout_minutes * interval '1 minute' > now_ THEN
            locked_until := latest + lockout_minutes * interval '1 minute';
        END IF;
    END IF;
    INSERT INTO loginhistory (username, logintime, success, primarylogin, modulename,
                              moduleversion, loginsessionkey, computername, osusername, uniquekey)
    VALUES (name_, now_, 0, coalesce(primarylogin, 0), modulename, moduleversion, NULL,
            computer, left(session_user, 30), row_key);

    passwordexpired := 0;
    loginsessionkey := '';
    return_value := 0;
    IF locked_until IS NOT NULL THEN
        seconds := floor(extract(epoch FROM locked_until - now_))::bigint;
        errormessage := CASE WHEN (seconds + 59) / 60 = 1
            THEN 'Too many failed login attempts. Try again in 1 minute.'
            ELSE format('Too many failed login attempts. Try again in %s minutes.',
                        (seconds + 59) / 60) END;
        RETURN;
    END IF;
    -- Costs as much for a name nobody has.
    IF fnqx_checkpassword(name_::citext, password) = 0 THEN
        errormessage := 'Invalid user name or password.';
        RETURN;
    END IF;

    SELECT coalesce(u.pwdchangenow, 0) AS changenow, u.pwdlastchanged AS lastchanged
      INTO stored FROM users u WHERE u.username = name_::citext LIMIT 1;
    passwordexpired := CASE WHEN stored.changenow <> 0 OR stored.lastchanged IS NULL
                              OR (maximum_age > 0
                                  AND stored.lastchanged + maximum_age * interval '1 day' <= now_)
                            THEN 1 ELSE 0 END;
    IF coalesce(primarylogin, 0) = 1 THEN
        session_key := fnqx_getuniqueid(newid());
        INSERT INTO loginsessions (username, modulename, moduleversion, computername, logintime,
                                   uniquekey)
        VALUES (name_, modulename, moduleversion, computer, now_, session_key);
    END IF;
    UPDATE loginhistory SET success = 1, loginsessionkey = session_key WHERE uniquekey = row_key;
    errormessage := '';
    loginsessionkey := coalesce(session_key, '');
    return_value := 1;
END $$;

-- Whether a new password meets the site's rules (MinimumLength, letters and
-- digits, not the user name, not the current password). Returns 1, or 0
-- with the rule it breaks.
CREATE OR REPLACE FUNCTION qxsp_checkpasswordstrength(
    username citext, password varchar, INOUT errormessage varchar DEFAULT NULL,
    OUT return_value smallint)
LANGUAGE plpgsql AS $$
DECLARE
    minimum integer := fnqx_passwordpolicy('MinimumLength', 8);
    blanks text := E' \t\n\r\f\x0b';
    candidate text := coalesce(password, '');
    problem text;
BEGIN
    IF length(candidate) < minimum THEN
        problem := format('The password must be at least %s characters long.', minimum);
    ELSIF candidate !~ '[[:alpha:]]' OR candidate !~ '[[:digit:]]' THEN
        problem := 'The password must contain both letters and digits.';
    ELSIF lower(btrim(candidate, blanks)) = lower(btrim(coalesce(username::text, ''), blanks)) THEN
        problem := 'The password must not be the same as the user name.';
    ELSIF EXISTS (SELECT 1 FROM users u WHERE u.username = qxsp_checkpasswordstrength.username)
          AND fnqx_checkpassword(username, candidate::varchar) = 1 THEN
        problem := 'The new password must be different from the current password.';
    END IF;
    errormessage := coalesce(problem, '');
    return_value := CASE WHEN problem IS NULL THEN 1 ELSE 0 END;
END $$;
