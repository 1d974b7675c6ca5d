-- Turns a freshly created current (version 1) database into a version-0 one, for tests of
-- the schema upgrade: the surveillance list and its alarm copy lose F_ZDRYLX and the schema
-- version item C9999 is removed (a missing item means version 0). SQLite keeps no column
-- widths, so the key width change of version 1 has nothing to undo here.
-- Run after schema.sql (and the seed, when loaded).
ALTER TABLE T_BKRY_JBXX DROP COLUMN F_ZDRYLX;
ALTER TABLE T_AlarmBKRY DROP COLUMN F_ZDRYLX;
DELETE FROM T_SysConfig WHERE F_ItemId = 'C9999';
