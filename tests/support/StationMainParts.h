// The parts of the real main window for a station on a test database (header only: for the
// programs that link orvo_shell, the shell suites and the benches).
//
// Everything real (collection form, reader thread, alarm thread, pop-ups) except what a
// test run cannot have: the start-up form, the login (the demo operator is logged in), the
// companion programs and the screen (a fixed work area). The configuration items are loaded
// from the database, then the reader of the simulated kit on port 1001 polls every 100 ms
// and no key-person service is asked. The caller sets `terminate` when it counts the ends.
#pragma once

#include "ConfigDataModule.h"
#include "Main.h"
#include "MainSession.h"

namespace OrvoTest {

inline TMainParts stationMainParts(TDM_Config *cfg)
{
    using namespace Qt::StringLiterals;
    TMainParts parts = DefaultParts();
    parts.runStartup = [] { return true; };
    parts.loadConfig = [cfg] {
        if (!cfg->Func_GetLocalConfigInfo())
            return false;
        cfg->PortNum = 1001;
        cfg->ComBaud = 115200;
        cfg->ReadInterval = 100;
        cfg->OnlineCompareMode = u"0"_s;
        return true;
    };
    parts.loginSystem = [cfg](TFrm_Main &main) {
        cfg->UserInfo.IsAdmin = 0;
        cfg->UserInfo.UserId = u"0001"_s;
        cfg->UserInfo.UserName = u"演示操作员"_s;
        cfg->UserInfo.UserPhone = u"13800000000"_s;
        cfg->UserInfo.JobNum = u"1001"_s;
        main.SetLoginLabel(TMainSession::LoginLabelText(cfg->UserInfo.UserName));
        main.SetUserState();
        return true;
    };
    parts.stopProgram = [](const QString &) {};
    parts.runManualClient = {};
    parts.runQueryClient = {};
    parts.runRepairClient = {};
    parts.workArea = [] { return QRect(0, 0, 1920, 1040); };
    parts.terminate = [] {};
    parts.soundRestartPauseMs = 0;
    return parts;
}

} // namespace OrvoTest
