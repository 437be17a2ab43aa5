-- Routines of the CFG database (after routines/qxadmin.sql). Safe to run again.
-- A procedure is a function: its out parameters and RETURN_VALUE come back
-- as the columns of the one row it returns. Case-blind parameters are citext,
-- as the columns they are compared with.

-- The next number of a series: the agency's own series, else the site-wide
-- one (empty AGENCY). The row stays locked from read to update, so two
-- stations never get the same number. Returns 0 with the number, or an
-- error code with a short description (it must fit NextNumber's 15
-- characters): 1 unknown series, 2 the next number no longer fits.
CREATE OR REPLACE FUNCTION qxsp_getnextnumber(
    numbertype citext, agency citext, serverkey varchar,
    INOUT nextnumber varchar DEFAULT NULL, OUT return_value integer)
LANGUAGE plpgsql AS $$
DECLARE
    series record;
    digits text;
    number_text text;
BEGIN
    SELECT n.uniquekey, coalesce(n.prefix, '') AS prefix, n.nextnumber AS next,
           coalesce(n.width, 0) AS width
      INTO series
      FROM cfgnextnumber n
     WHERE n.type = qxsp_getnextnumber.numbertype
       AND n.agency IN (qxsp_getnextnumber.agency, '')
     ORDER BY n.agency DESC
     LIMIT 1
       FOR UPDATE;
    IF NOT FOUND THEN
        qxsp_getnextnumber.nextnumber := 'Unknown series';
        return_value := 1;
        RETURN;
    END IF;
    digits := series.next::text;
    IF series.width > length(digits) THEN
        digits := repeat('0', series.width - length(digits)) || digits;
    END IF;
    number_text := series.prefix || digits;
    IF octet_length(number_text) > 15 THEN
        qxsp_getnextnumber.nextnumber := 'Series full';
        return_value := 2;
        RETURN;
    END IF;
    UPDATE cfgnextnumber SET nextnumber = cfgnextnumber.nextnumber + 1
     WHERE uniquekey = series.uniquekey;
    qxsp_getnextnumber.nextnumber := number_text;
    return_value := 0;
END $$;

-- 0 when every property type carries its UCR code, else how many lack one.
CREATE OR REPLACE FUNCTION qxsp_getpropertyitemucrconfiguration(OUT return_value integer)
LANGUAGE sql STABLE AS $$
    SELECT count(*)::integer FROM cfgpropertytype WHERE coalesce(trim(ucrcode), '') = ''
$$;

-- Whether employees (not hidden) of an agency's unit exist. They live in the
-- EMPMAST database, which the postgres_fdw link empmast_link reads (see
-- qxadmin_setdatabaselink).
CREATE EXTENSION IF NOT EXISTS postgres_fdw;
CREATE SERVER IF NOT EXISTS empmast_link FOREIGN DATA WRAPPER postgres_fdw
    OPTIONS (dbname 'empmast');
CREATE USER MAPPING IF NOT EXISTS FOR PUBLIC SERVER empmast_link;
CREATE FOREIGN TABLE IF NOT EXISTS empmast_employees (
    primaryagency varchar(4),
    unit varchar(10),
    hide smallint
) SERVER empmast_link OPTIONS (table_name 'empmast');

-- It reads the link with the owner's rights, so the stations' role needs
-- none on it.
CREATE OR REPLACE FUNCTION fnqx_unitinusebyemployee(orgabbrev varchar, orgunit varchar)
RETURNS smallint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public AS $$
    SELECT CASE WHEN EXISTS (SELECT 1 FROM empmast_employees e
                              WHERE e.primaryagency = $1 AND e.unit = $2 AND e.hide = 0)
                THEN 1 ELSE 0 END::smallint
$$;
