-- Login, session and password routines of the EMPMAST database (after
-- routines/qxadmin.sql). Safe to run again.
-- Not here yet: qxsp_Login and qxsp_CheckPasswordStrength, which read the
-- site's password rules from the CFG database.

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
