// TDataModuleRefs: the data modules a form or unit works with: the ones it was given, else
// the process-wide instances, looked up at each use (so one made before them still finds
// them). Inherit it privately and call dm() / cfg(); m_main and m_config are what was
// given (null: the instances), to hand on to the forms and units it opens.
#pragma once

class TDM_Config;
class TDM_Main;

class TDataModuleRefs
{
protected:
    TDataModuleRefs(TDM_Main *main, TDM_Config *config) : m_main(main), m_config(config) {}

    TDM_Main *dm() const;
    TDM_Config *cfg() const;

    TDM_Main *m_main;
    TDM_Config *m_config;
};
