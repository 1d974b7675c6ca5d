/*
 * Returns the data modules given at construction, else the process-wide instances, looked up at
 * each call.
 */
#include "DataModuleRefs.h"

#include "ConfigDataModule.h"
#include "MainDataModule.h"

TDM_Main *TDataModuleRefs::dm() const
{
    return m_main ? m_main : TDM_Main::instance();
}

TDM_Config *TDataModuleRefs::cfg() const
{
    return m_config ? m_config : TDM_Config::instance();
}
