-- Turns a freshly created current (version 1) database into a version-0 one, for tests of
-- the schema upgrade: the surveillance list and its alarm copy lose F_ZDRYLX, their key
-- F_ID is 20 characters again (SQLite keeps no widths: nothing to undo there), the indexes
-- of unshown alarms, of the statistics and of the history purge are dropped, and the schema version item C9999 is removed (a missing
-- item means version 0).
-- Run after schema.sql (and the seed, when loaded). "{{Name ...}}" as in schema.sql.
{{DropColumn T_BKRY_JBXX F_ZDRYLX}};
{{DropColumn T_AlarmBKRY F_ZDRYLX}};
{{WidenColumn T_BKRY_JBXX F_ID VARCHAR(20)}};
{{WidenColumn T_AlarmBKRY F_ID VARCHAR(20)}};
DROP INDEX IX_AlarmInfo_Unshown;
DROP INDEX IX_AlarmGWRY_Unshown;
DROP INDEX IX_PersonStat_Type;
DROP INDEX IX_Old_LPerson_TermId;
DROP INDEX IX_Old_FPerson_TermId;
DELETE FROM T_SysConfig WHERE F_ItemId = 'C9999';
