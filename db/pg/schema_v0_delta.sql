-- Turns a freshly created current (version 1) database into a version-0 one, for tests of
-- the schema upgrade: the surveillance list and its alarm copy lose F_ZDRYLX, their key
-- F_ID is 20 characters again, and the schema version item C9999 is removed (a missing
-- item means version 0). Run after schema.sql (and the seed, when loaded).
ALTER TABLE T_BKRY_JBXX DROP COLUMN F_ZDRYLX;
ALTER TABLE T_AlarmBKRY DROP COLUMN F_ZDRYLX;
ALTER TABLE T_BKRY_JBXX ALTER COLUMN F_ID TYPE VARCHAR(20);
ALTER TABLE T_AlarmBKRY ALTER COLUMN F_ID TYPE VARCHAR(20);
DELETE FROM T_SysConfig WHERE F_ItemId = 'C9999';
