-- Routines of the OFFENSE database (after routines/qxadmin.sql). Safe to run again.

-- 1 unless the offense is restricted to a list of people that does not
-- name the person.
CREATE OR REPLACE FUNCTION fnqx_personhasoffenseaccess(offenseno varchar, perno varchar)
RETURNS smallint
LANGUAGE sql STABLE AS $$
    SELECT CASE
        WHEN NOT EXISTS (SELECT 1 FROM offenserestrictedaccess r
                         WHERE r.offenseno = trim($1)) THEN 1
        WHEN EXISTS (SELECT 1 FROM offenserestrictedaccess r
                     WHERE r.offenseno = trim($1) AND r.perno = trim($2)) THEN 1
        ELSE 0 END::smallint
$$;
