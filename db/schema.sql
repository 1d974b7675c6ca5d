-- Site database schema, the one text for every backend (PostgreSQL on the site server,
-- SQLite for one station and the demo). Current schema version: 1 (item C9999 of
-- T_SysConfig, set by the seed).
--
-- What differs between the backends is never written here: "{{Name}}" (or
-- "{{Name arg1 arg2 ...}}") stands for the text of the SqlDialect statement Name of the
-- backend being loaded (core/foundation/SqlDialect.cpp), e.g. {{AutoKey}} for a key made by the
-- database and {{BlobType}} for a photo column. The loader (DbSchema) expands the text
-- for the connection's backend; an unknown name stops the load.
-- Everything else is portable SQL: standard types (VARCHAR(n), TEXT, INTEGER, BIGINT,
-- NUMERIC), CREATE TABLE / CREATE [UNIQUE] INDEX / CREATE VIEW, no quoted identifiers
-- (PostgreSQL folds names to lower case, SQLite compares them without regard to case).
-- Column widths are those of the server; SQLite does not enforce them.
-- Tables marked "filled outside" are written by the site's other systems (list updates,
-- uploads, gates); the station reads them, and purges the history tables.
-- Statements are separated by ";" at the end of a line (the loader splits there).

-- The alarm id counter: one value per alarm, drawn by every station and terminal.
{{AlarmSequence}};

-- Configuration items; values DES hex or Base64 text (see the configuration store).
CREATE TABLE T_SysConfig (
    F_ID        {{AutoKey}},
    F_ItemId    VARCHAR(10) NOT NULL,
    F_ItemValue TEXT,
    F_ItemMemo  TEXT,
    F_ItemType  VARCHAR(2),
    F_OperTime  VARCHAR(20)
);
CREATE UNIQUE INDEX IX_SysConfig_ItemId ON T_SysConfig (F_ItemId);

-- Per-station switches kept in plain text (face comparison C0002).
CREATE TABLE T_CLIENTCONFIG (
    F_ITEMID    VARCHAR(10) PRIMARY KEY,
    F_ITEMVALUE VARCHAR(200)
);

-- Code table (filled outside): sex, nation, nationality, card types ...
CREATE TABLE T_CODE (
    F_CODETYPE VARCHAR(10) NOT NULL,
    F_CODE     VARCHAR(20) NOT NULL,
    F_NAME     VARCHAR(100),
    F_NAME_PY  VARCHAR(100),
    F_ISSHOW   VARCHAR(1) DEFAULT 'Y',
    F_ORDERID  INTEGER DEFAULT 0,
    PRIMARY KEY (F_CODETYPE, F_CODE)
);
CREATE INDEX IX_CODE_Name ON T_CODE (F_CODETYPE, F_NAME);

-- Regions (filled outside): 6-digit codes. F_NAME_PY: upper-case initials of the name, filled
-- by the station at start-up for rows that have none (the region picker filters on them).
CREATE TABLE T_REGION (
    F_CODE    VARCHAR(6) PRIMARY KEY,
    F_NAME    VARCHAR(100),
    F_NAME_PY VARCHAR(200)
);
CREATE INDEX IX_REGION_Name ON T_REGION (F_NAME);

-- Organisations (filled outside), named in surveillance alarms.
CREATE TABLE T_ZN_ORG (
    F_ID   VARCHAR(32) PRIMARY KEY,
    F_NAME VARCHAR(200)
);

-- Operator accounts. F_UserPass holds a salted hash, never the password.
CREATE TABLE T_USER (
    F_UserId    VARCHAR(10) PRIMARY KEY,
    F_UserName  VARCHAR(100),
    F_UserPass  VARCHAR(200),
    F_UserPhone VARCHAR(50),
    F_AddTime   VARCHAR(14),
    F_JobNum    VARCHAR(50)
);
CREATE INDEX IX_USER_JobNum ON T_USER (F_JobNum);

-- Upload and list-update log (filled outside), read by the log viewer.
CREATE TABLE T_USER_LOG (
    F_ID         VARCHAR(64) PRIMARY KEY,
    F_LOGTYPE    VARCHAR(2),
    F_LOGTIME    VARCHAR(14),
    F_LOGCONTENT VARCHAR(4000)
);
CREATE INDEX IX_USER_LOG_Time ON T_USER_LOG (F_LOGTIME);

-- Per-day collection counters per station and collection type.
CREATE TABLE T_PersonStat (
    F_COLLECTID   {{AutoKey}},
    F_ClientId    VARCHAR(32),
    F_CollectType VARCHAR(2),
    F_CollectDate VARCHAR(8),
    F_CollectLNum INTEGER DEFAULT 0 NOT NULL,
    F_CollectFNum INTEGER DEFAULT 0 NOT NULL,
    F_CollectNum  INTEGER DEFAULT 0 NOT NULL,
    F_COLLECTNAME VARCHAR(50),
    F_UpdateTime  VARCHAR(20)
);
CREATE INDEX IX_PersonStat_Day ON T_PersonStat (F_ClientId, F_CollectType, F_CollectDate);
CREATE INDEX IX_PersonStat_Date ON T_PersonStat (F_CollectDate);
CREATE INDEX IX_PersonStat_Type ON T_PersonStat (F_CollectType, F_CollectDate);

-- Domestic persons not yet uploaded (written by the stations), and the history that the
-- upload service moves them to (filled outside, purged by the stations).
-- F_ClientId: the gate of persons collected at a gate (collection type "2", filled outside).
CREATE TABLE T_LPerson (
    F_PersonId    VARCHAR(40) PRIMARY KEY,
    F_Name        VARCHAR(100),
    F_Name_PY     VARCHAR(200),
    F_Sex         VARCHAR(2),
    F_BirthDay    VARCHAR(8),
    F_Nation      VARCHAR(4),
    F_CardType    VARCHAR(4),
    F_CardNum     VARCHAR(40),
    F_Region      VARCHAR(10),
    F_Address     VARCHAR(400),
    F_OrderId     VARCHAR(20),
    F_RegPerson   VARCHAR(100),
    F_RegTime     VARCHAR(14),
    F_RegLinkType VARCHAR(50),
    F_IsUpload    VARCHAR(1) DEFAULT '0',
    F_UploadTime  VARCHAR(14),
    F_CompanyNum  VARCHAR(40),
    F_TerminalNum VARCHAR(32),
    F_Version     VARCHAR(32),
    F_CollectType VARCHAR(2),
    F_ClientId    VARCHAR(32)
);
CREATE INDEX IX_LPerson_CardNum ON T_LPerson (F_CardNum);
CREATE INDEX IX_LPerson_RegTime ON T_LPerson (F_RegTime);
CREATE INDEX IX_LPerson_UploadTime ON T_LPerson (F_UploadTime);
CREATE INDEX IX_LPerson_OrderId ON T_LPerson (F_OrderId);

CREATE TABLE T_Old_LPerson (
    F_PersonId    VARCHAR(40) PRIMARY KEY,
    F_Name        VARCHAR(100),
    F_Name_PY     VARCHAR(200),
    F_Sex         VARCHAR(2),
    F_BirthDay    VARCHAR(8),
    F_Nation      VARCHAR(4),
    F_CardType    VARCHAR(4),
    F_CardNum     VARCHAR(40),
    F_Region      VARCHAR(10),
    F_Address     VARCHAR(400),
    F_OrderId     VARCHAR(20),
    F_RegPerson   VARCHAR(100),
    F_RegTime     VARCHAR(14),
    F_RegLinkType VARCHAR(50),
    F_IsUpload    VARCHAR(1) DEFAULT '1',
    F_UploadTime  VARCHAR(14),
    F_CompanyNum  VARCHAR(40),
    F_TerminalNum VARCHAR(32),
    F_Version     VARCHAR(32),
    F_CollectType VARCHAR(2),
    F_ClientId    VARCHAR(32)
);
CREATE INDEX IX_Old_LPerson_CardNum ON T_Old_LPerson (F_CardNum);
CREATE INDEX IX_Old_LPerson_Term ON T_Old_LPerson (F_TerminalNum, F_RegTime);
CREATE INDEX IX_Old_LPerson_TermId ON T_Old_LPerson (F_TerminalNum, {{BinaryText F_PersonId}});
CREATE INDEX IX_Old_LPerson_UploadTime ON T_Old_LPerson (F_UploadTime);
CREATE INDEX IX_Old_LPerson_OrderId ON T_Old_LPerson (F_OrderId);

-- Foreign persons, the same way.
CREATE TABLE T_FPerson (
    F_PersonId    VARCHAR(40) PRIMARY KEY,
    F_SurName     VARCHAR(100),
    F_EngName     VARCHAR(100),
    F_Sex         VARCHAR(2),
    F_Birthday    VARCHAR(8),
    F_Nationality VARCHAR(10),
    F_CardType    VARCHAR(4),
    F_CardNum     VARCHAR(40),
    F_VisaType    VARCHAR(50),
    F_VisaNum     VARCHAR(50),
    F_VisaOrg     VARCHAR(100),
    F_EnterPort   VARCHAR(100),
    F_EnterDate   VARCHAR(14),
    F_StayDate    VARCHAR(14),
    F_RegPerson   VARCHAR(100),
    F_RegTime     VARCHAR(14),
    F_RegLinkType VARCHAR(50),
    F_IsUpload    VARCHAR(1) DEFAULT '0',
    F_UploadTime  VARCHAR(14),
    F_CompanyNum  VARCHAR(40),
    F_TerminalNum VARCHAR(32),
    F_Version     VARCHAR(32),
    F_OrderId     VARCHAR(20),
    F_CollectType VARCHAR(2),
    F_ClientId    VARCHAR(32)
);
CREATE INDEX IX_FPerson_CardNum ON T_FPerson (F_CardNum);
CREATE INDEX IX_FPerson_RegTime ON T_FPerson (F_RegTime);
CREATE INDEX IX_FPerson_UploadTime ON T_FPerson (F_UploadTime);

CREATE TABLE T_Old_FPerson (
    F_PersonId    VARCHAR(40) PRIMARY KEY,
    F_SurName     VARCHAR(100),
    F_EngName     VARCHAR(100),
    F_Sex         VARCHAR(2),
    F_Birthday    VARCHAR(8),
    F_Nationality VARCHAR(10),
    F_CardType    VARCHAR(4),
    F_CardNum     VARCHAR(40),
    F_VisaType    VARCHAR(50),
    F_VisaNum     VARCHAR(50),
    F_VisaOrg     VARCHAR(100),
    F_EnterPort   VARCHAR(100),
    F_EnterDate   VARCHAR(14),
    F_StayDate    VARCHAR(14),
    F_RegPerson   VARCHAR(100),
    F_RegTime     VARCHAR(14),
    F_RegLinkType VARCHAR(50),
    F_IsUpload    VARCHAR(1) DEFAULT '1',
    F_UploadTime  VARCHAR(14),
    F_CompanyNum  VARCHAR(40),
    F_TerminalNum VARCHAR(32),
    F_Version     VARCHAR(32),
    F_OrderId     VARCHAR(20),
    F_CollectType VARCHAR(2),
    F_ClientId    VARCHAR(32)
);
CREATE INDEX IX_Old_FPerson_CardNum ON T_Old_FPerson (F_CardNum);
CREATE INDEX IX_Old_FPerson_Term ON T_Old_FPerson (F_TerminalNum, F_RegTime);
CREATE INDEX IX_Old_FPerson_TermId ON T_Old_FPerson (F_TerminalNum, {{BinaryText F_PersonId}});
CREATE INDEX IX_Old_FPerson_UploadTime ON T_Old_FPerson (F_UploadTime);

-- Photos of persons: F_PersonType "L"/"F", F_FLAG "0" card photo, "1" scene photo.
CREATE TABLE T_PersonPhoto (
    F_ID         {{AutoKey}},
    F_PersonId   VARCHAR(40) NOT NULL,
    F_PersonType VARCHAR(1),
    F_Photo      {{BlobType}},
    F_FLAG       VARCHAR(1),
    F_Time       VARCHAR(14)
);
CREATE INDEX IX_PersonPhoto_Person ON T_PersonPhoto (F_PersonId, F_PersonType, F_FLAG);

-- Every person the readers see: not yet uploaded and history.
CREATE VIEW V_LPerson AS
    SELECT F_PersonId, F_Name, F_Name_PY, F_Sex, F_BirthDay, F_Nation, F_CardType, F_CardNum,
           F_Region, F_Address, F_OrderId, F_RegPerson, F_RegTime, F_RegLinkType, F_IsUpload,
           F_UploadTime, F_CompanyNum, F_TerminalNum, F_Version, F_CollectType, F_ClientId
      FROM T_LPerson
    UNION ALL
    SELECT F_PersonId, F_Name, F_Name_PY, F_Sex, F_BirthDay, F_Nation, F_CardType, F_CardNum,
           F_Region, F_Address, F_OrderId, F_RegPerson, F_RegTime, F_RegLinkType, F_IsUpload,
           F_UploadTime, F_CompanyNum, F_TerminalNum, F_Version, F_CollectType, F_ClientId
      FROM T_Old_LPerson;

CREATE VIEW V_FPerson AS
    SELECT F_PersonId, F_SurName, F_EngName, F_Sex, F_Birthday, F_Nationality, F_CardType,
           F_CardNum, F_VisaType, F_VisaNum, F_VisaOrg, F_EnterPort, F_EnterDate, F_StayDate,
           F_RegPerson, F_RegTime, F_RegLinkType, F_IsUpload, F_UploadTime, F_CompanyNum,
           F_TerminalNum, F_Version, F_OrderId, F_CollectType, F_ClientId
      FROM T_FPerson
    UNION ALL
    SELECT F_PersonId, F_SurName, F_EngName, F_Sex, F_Birthday, F_Nationality, F_CardType,
           F_CardNum, F_VisaType, F_VisaNum, F_VisaOrg, F_EnterPort, F_EnterDate, F_StayDate,
           F_RegPerson, F_RegTime, F_RegLinkType, F_IsUpload, F_UploadTime, F_CompanyNum,
           F_TerminalNum, F_Version, F_OrderId, F_CollectType, F_ClientId
      FROM T_Old_FPerson;

-- Local control list (the station's own, plain text).
CREATE TABLE T_LKRY_JBXX (
    F_ID            VARCHAR(32) PRIMARY KEY,
    F_Name          VARCHAR(100),
    F_CardNum       VARCHAR(40),
    F_Nation        VARCHAR(4),
    F_Sex           VARCHAR(2),
    F_Region        VARCHAR(10),
    F_RegionAddress VARCHAR(400),
    F_NowRegion     VARCHAR(10),
    F_NowAddress    VARCHAR(400),
    F_RYLB          VARCHAR(100),
    F_AQJJ          VARCHAR(4000),
    F_Note          VARCHAR(2000),
    F_AddTime       VARCHAR(14),
    F_AddPerson     VARCHAR(100),
    F_OperTime      VARCHAR(14),
    F_OperPerson    VARCHAR(100)
);
CREATE INDEX IX_LKRY_CardNum ON T_LKRY_JBXX (F_CardNum);
CREATE INDEX IX_LKRY_OperTime ON T_LKRY_JBXX (F_OperTime);

-- Surveillance list (filled outside). Texts and card numbers are Base64 of GBK bytes;
-- F_ID, F_ISRELIEVE, F_DEADLINE ("yyyyMMdd") and the type code F_ZDRYLXDM are plain.
CREATE TABLE T_BKRY_JBXX (
    F_ID              VARCHAR(32) PRIMARY KEY,
    F_NAME            VARCHAR(200),
    F_AGNAME          VARCHAR(400),
    F_SEX             VARCHAR(20),
    F_BIRTHDAYMIN     VARCHAR(40),
    F_BIRTHDAYMAX     VARCHAR(40),
    F_CARDID          VARCHAR(100),
    F_NATIONALITY     VARCHAR(40),
    F_HOMEREGION      VARCHAR(40),
    F_HOMEADDRESS     VARCHAR(800),
    F_NOWREGION       VARCHAR(40),
    F_NOWADDRESS      VARCHAR(800),
    F_CARDKIND1       VARCHAR(40),
    F_CARDID1         VARCHAR(100),
    F_CARDKIND2       VARCHAR(40),
    F_CARDID2         VARCHAR(100),
    F_STATURE         VARCHAR(40),
    F_CASEKIND        VARCHAR(200),
    F_PRIZE           VARCHAR(400),
    F_DIRECTORGREGION VARCHAR(40),
    F_ORGID           VARCHAR(100),
    F_DIRECTOR        VARCHAR(200),
    F_LINKWAY         VARCHAR(200),
    F_NOTE            VARCHAR(4000),
    F_ISRELIEVE       VARCHAR(2) DEFAULT '0',
    F_SCHEMENUM       VARCHAR(100),
    F_AFFECTREGION    VARCHAR(400),
    F_DEADLINE        VARCHAR(14),
    F_CARDID18        VARCHAR(100),
    F_ALARMMETHOD     VARCHAR(100),
    F_INPUTPERSON     VARCHAR(200),
    F_INPUTTIME       VARCHAR(40),
    F_OPEPERSON       VARCHAR(200),
    F_OPETIME         VARCHAR(40),
    F_INPUTORGID      VARCHAR(100),
    F_DIRECTORTEL     VARCHAR(200),
    F_GSORGID         VARCHAR(100),
    F_ZDRYLX          VARCHAR(100),
    F_ZDRYLXDM        VARCHAR(10)
);
CREATE INDEX IX_BKRY_CardId ON T_BKRY_JBXX (F_CARDID);
CREATE INDEX IX_BKRY_CardId18 ON T_BKRY_JBXX (F_CARDID18);

-- Fugitive list (filled outside). Texts and card numbers are Base64 of GBK bytes.
CREATE TABLE T_ZTRY_JBXX (
    RYID VARCHAR(64) PRIMARY KEY,
    RYBH VARCHAR(100), JRYBH VARCHAR(100), XM VARCHAR(200), XB_DM VARCHAR(20),
    CSRQ_SX VARCHAR(40), CSRQ_XX VARCHAR(40), SFZH VARCHAR(100), MZ_DM VARCHAR(20),
    SG VARCHAR(40), KY_DM VARCHAR(40), ZY_DM VARCHAR(40), HJD_QH VARCHAR(40),
    HJD_XZ VARCHAR(800), XZD_QH VARCHAR(40), XZD_XZ VARCHAR(800), JG_QH VARCHAR(40),
    JG_XZ VARCHAR(800), ZWBH VARCHAR(100), DNA VARCHAR(200), RYFJXX VARCHAR(4000),
    AJBH VARCHAR(100), AJLB_DM VARCHAR(40), ZTLX_DM VARCHAR(40), JJ VARCHAR(100),
    JYAQ VARCHAR(4000), TPRQ VARCHAR(40), TPFX_QH VARCHAR(40), LASJ VARCHAR(40),
    LA_DWQH VARCHAR(40), LA_DWDM VARCHAR(100), LA_DWXC VARCHAR(400), LA_DWXT_DM VARCHAR(40),
    ZB_DWQH VARCHAR(40), ZB_DWDM VARCHAR(100), ZB_DWXC VARCHAR(400), ZB_LXR VARCHAR(200),
    ZB_LXFS VARCHAR(200), DJ_TBR VARCHAR(200), DJ_RQ VARCHAR(40), DJ_SPR VARCHAR(200),
    DBJB_DM VARCHAR(40), TJLBH VARCHAR(100), BLYY VARCHAR(400), BLBS VARCHAR(40),
    SP VARCHAR(40), SPYY VARCHAR(400), LR_DWDM VARCHAR(100), LRR VARCHAR(200),
    LRSJ VARCHAR(40), XG_DWDM VARCHAR(100), XGR VARCHAR(200), XGSJ VARCHAR(40),
    SC_DWDM VARCHAR(100), SCR VARCHAR(200), SCSJ VARCHAR(40), SC_DWXC VARCHAR(400),
    SC_DWXT_DM VARCHAR(40), SC_SPR VARCHAR(200), ZKBZ VARCHAR(40), RBKSJ_DJ VARCHAR(40),
    RBKSJ_CX VARCHAR(40), RBKSJ_SC VARCHAR(40), SY_DWDM VARCHAR(100), SBSJ VARCHAR(40),
    SFZH18 VARCHAR(100)
);
CREATE INDEX IX_ZTRY_Sfzh ON T_ZTRY_JBXX (SFZH);
CREATE INDEX IX_ZTRY_Sfzh18 ON T_ZTRY_JBXX (SFZH18);

-- List alarms. F_AlarmId: terminal (13) + day (8) + sequence value (4 or more digits).
-- F_ClientId is filled only by gate systems outside (F_CollectType "2").
CREATE TABLE T_AlarmInfo (
    F_AlarmId     VARCHAR(64) PRIMARY KEY,
    F_PersonId    VARCHAR(40),
    F_Name        VARCHAR(100),
    F_Name_Py     VARCHAR(200),
    F_Sex         VARCHAR(2),
    F_Nation      VARCHAR(4),
    F_BirthDay    VARCHAR(8),
    F_CardType    VARCHAR(4),
    F_CardNum     VARCHAR(40),
    F_Region      VARCHAR(10),
    F_Address     VARCHAR(400),
    F_RegTime     VARCHAR(14),
    F_CompanyNum  VARCHAR(40),
    F_TerminalNum VARCHAR(32),
    F_AlarmTime   VARCHAR(14),
    F_AlarmType   VARCHAR(2),
    F_IsShow      VARCHAR(1) DEFAULT '0',
    F_IsDeal      VARCHAR(1) DEFAULT '0',
    F_CollectType VARCHAR(2),
    F_PERSONTYPE  VARCHAR(20),
    F_DealTime    VARCHAR(20),
    F_DealResult  VARCHAR(200),
    F_DealNote    VARCHAR(4000),
    F_DealPerson  VARCHAR(100),
    F_ClientId    VARCHAR(32)
);
CREATE INDEX IX_AlarmInfo_Show ON T_AlarmInfo (F_TerminalNum, F_IsShow);
CREATE INDEX IX_AlarmInfo_Time ON T_AlarmInfo (F_AlarmTime);
-- The alarm thread's poll: only the rows it can announce, so the index stays small.
CREATE INDEX IX_AlarmInfo_Unshown ON T_AlarmInfo (F_TerminalNum, F_AlarmTime, F_AlarmId)
    WHERE F_IsShow = '0' AND F_AlarmType IN ('01','02','03');

-- Nation/region alarms.
CREATE TABLE T_AlarmGWRY (
    F_AlarmId     VARCHAR(64) PRIMARY KEY,
    F_PersonId    VARCHAR(40),
    F_Name        VARCHAR(100),
    F_Name_Py     VARCHAR(200),
    F_Sex         VARCHAR(2),
    F_Nation      VARCHAR(4),
    F_BirthDay    VARCHAR(8),
    F_CardType    VARCHAR(4),
    F_CardNum     VARCHAR(40),
    F_Region      VARCHAR(10),
    F_Address     VARCHAR(400),
    F_RegTime     VARCHAR(14),
    F_CompanyNum  VARCHAR(40),
    F_TerminalNum VARCHAR(32),
    F_AlarmTime   VARCHAR(14),
    F_AlarmType   VARCHAR(2),
    F_IsShow      VARCHAR(1) DEFAULT '0',
    F_IsDeal      VARCHAR(1) DEFAULT '0',
    F_CollectType VARCHAR(2),
    F_CompareType VARCHAR(400)
);
CREATE INDEX IX_AlarmGWRY_Show ON T_AlarmGWRY (F_TerminalNum, F_IsShow);
CREATE INDEX IX_AlarmGWRY_Time ON T_AlarmGWRY (F_AlarmTime);
CREATE INDEX IX_AlarmGWRY_Unshown ON T_AlarmGWRY (F_TerminalNum, F_AlarmTime, F_AlarmId) WHERE F_IsShow = '0';

-- Photos of alarms: F_ID = alarm id + flag.
CREATE TABLE T_AlarmPhoto (
    F_ID         VARCHAR(70) PRIMARY KEY,
    F_AlarmId    VARCHAR(64) NOT NULL,
    F_PersonType VARCHAR(1),
    F_Photo      {{BlobType}},
    F_Flag       VARCHAR(1),
    F_Time       VARCHAR(14)
);
CREATE INDEX IX_AlarmPhoto_Alarm ON T_AlarmPhoto (F_AlarmId, F_Flag);

-- Copies of the matched list entries, one per alarm, in the list's own encoding.
CREATE TABLE T_AlarmLKRY (
    F_AlarmId       VARCHAR(64) NOT NULL,
    F_ID            VARCHAR(32),
    F_Name          VARCHAR(100),
    F_CardNum       VARCHAR(40),
    F_Nation        VARCHAR(4),
    F_Sex           VARCHAR(2),
    F_Region        VARCHAR(10),
    F_RegionAddress VARCHAR(400),
    F_NowRegion     VARCHAR(10),
    F_NowAddress    VARCHAR(400),
    F_RYLB          VARCHAR(100),
    F_AQJJ          VARCHAR(4000),
    F_Note          VARCHAR(2000),
    F_AddTime       VARCHAR(14),
    F_AddPerson     VARCHAR(100),
    F_OperTime      VARCHAR(14),
    F_OperPerson    VARCHAR(100)
);
CREATE INDEX IX_AlarmLKRY_Alarm ON T_AlarmLKRY (F_AlarmId);

CREATE TABLE T_AlarmBKRY (
    F_AlarmId         VARCHAR(64) NOT NULL,
    F_ID              VARCHAR(32),
    F_NAME            VARCHAR(200),
    F_AGNAME          VARCHAR(400),
    F_SEX             VARCHAR(20),
    F_BIRTHDAYMIN     VARCHAR(40),
    F_BIRTHDAYMAX     VARCHAR(40),
    F_CARDID          VARCHAR(100),
    F_NATIONALITY     VARCHAR(40),
    F_HOMEREGION      VARCHAR(40),
    F_HOMEADDRESS     VARCHAR(800),
    F_NOWREGION       VARCHAR(40),
    F_NOWADDRESS      VARCHAR(800),
    F_CARDKIND1       VARCHAR(40),
    F_CARDID1         VARCHAR(100),
    F_CARDKIND2       VARCHAR(40),
    F_CARDID2         VARCHAR(100),
    F_STATURE         VARCHAR(40),
    F_CASEKIND        VARCHAR(200),
    F_PRIZE           VARCHAR(400),
    F_DIRECTORGREGION VARCHAR(40),
    F_ORGID           VARCHAR(100),
    F_DIRECTOR        VARCHAR(200),
    F_LINKWAY         VARCHAR(200),
    F_NOTE            VARCHAR(4000),
    F_ISRELIEVE       VARCHAR(2),
    F_SCHEMENUM       VARCHAR(100),
    F_AFFECTREGION    VARCHAR(400),
    F_DEADLINE        VARCHAR(14),
    F_CARDID18        VARCHAR(100),
    F_ALARMMETHOD     VARCHAR(100),
    F_INPUTPERSON     VARCHAR(200),
    F_INPUTTIME       VARCHAR(40),
    F_OPEPERSON       VARCHAR(200),
    F_OPETIME         VARCHAR(40),
    F_INPUTORGID      VARCHAR(100),
    F_DIRECTORTEL     VARCHAR(200),
    F_GSORGID         VARCHAR(100),
    F_ZDRYLX          VARCHAR(100),
    F_ZDRYLXDM        VARCHAR(10)
);
CREATE INDEX IX_AlarmBKRY_Alarm ON T_AlarmBKRY (F_AlarmId);

CREATE TABLE T_AlarmZTRY (
    F_AlarmId VARCHAR(64) NOT NULL,
    RYID VARCHAR(64),
    RYBH VARCHAR(100), JRYBH VARCHAR(100), XM VARCHAR(200), XB_DM VARCHAR(20),
    CSRQ_SX VARCHAR(40), CSRQ_XX VARCHAR(40), SFZH VARCHAR(100), MZ_DM VARCHAR(20),
    SG VARCHAR(40), KY_DM VARCHAR(40), ZY_DM VARCHAR(40), HJD_QH VARCHAR(40),
    HJD_XZ VARCHAR(800), XZD_QH VARCHAR(40), XZD_XZ VARCHAR(800), JG_QH VARCHAR(40),
    JG_XZ VARCHAR(800), ZWBH VARCHAR(100), DNA VARCHAR(200), RYFJXX VARCHAR(4000),
    AJBH VARCHAR(100), AJLB_DM VARCHAR(40), ZTLX_DM VARCHAR(40), JJ VARCHAR(100),
    JYAQ VARCHAR(4000), TPRQ VARCHAR(40), TPFX_QH VARCHAR(40), LASJ VARCHAR(40),
    LA_DWQH VARCHAR(40), LA_DWDM VARCHAR(100), LA_DWXC VARCHAR(400), LA_DWXT_DM VARCHAR(40),
    ZB_DWQH VARCHAR(40), ZB_DWDM VARCHAR(100), ZB_DWXC VARCHAR(400), ZB_LXR VARCHAR(200),
    ZB_LXFS VARCHAR(200), DJ_TBR VARCHAR(200), DJ_RQ VARCHAR(40), DJ_SPR VARCHAR(200),
    DBJB_DM VARCHAR(40), TJLBH VARCHAR(100), BLYY VARCHAR(400), BLBS VARCHAR(40),
    SP VARCHAR(40), SPYY VARCHAR(400), LR_DWDM VARCHAR(100), LRR VARCHAR(200),
    LRSJ VARCHAR(40), XG_DWDM VARCHAR(100), XGR VARCHAR(200), XGSJ VARCHAR(40),
    SC_DWDM VARCHAR(100), SCR VARCHAR(200), SCSJ VARCHAR(40), SC_DWXC VARCHAR(400),
    SC_DWXT_DM VARCHAR(40), SC_SPR VARCHAR(200), ZKBZ VARCHAR(40), RBKSJ_DJ VARCHAR(40),
    RBKSJ_CX VARCHAR(40), RBKSJ_SC VARCHAR(40), SY_DWDM VARCHAR(100), SBSJ VARCHAR(40),
    SFZH18 VARCHAR(100)
);
CREATE INDEX IX_AlarmZTRY_Alarm ON T_AlarmZTRY (F_AlarmId);

-- Gate time slots: F_CONFIGTYPE "0" door-open slot, "1" face-compare slot.
CREATE TABLE T_GATEWAY_CONFIG (
    F_ID          {{AutoKey}},
    F_CLIENTID    VARCHAR(32),
    F_PARTTIME    VARCHAR(20),
    F_OPENTIME    VARCHAR(20),
    F_TERMINALNUM VARCHAR(32),
    F_CONFIGTYPE  VARCHAR(2)
);
CREATE INDEX IX_GATEWAY_Type ON T_GATEWAY_CONFIG (F_CONFIGTYPE, F_CLIENTID);
