// TUpdateConfig: tells the gate web service that the gate configuration changed.
//
// Made for one notice and dropped afterwards (GUI thread). The service address is item
// S0045 (TDM_Config::GateServiceURL), read when the object is made. The call waits at most
// ConnectTimeoutMs for the connection, ReadTimeoutMs for the answer and TotalLimitMs in all;
// it runs the event loop meanwhile (all events), so the caller keeps its own window
// disabled for that time and the alarm pop-ups stay usable.
#pragma once

#include "SoapClient.h"

#include <QString>

class TDM_Config;

class TUpdateConfig
{
public:
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int ReadTimeoutMs = 10000;
    static constexpr int TotalLimitMs = 15000;

    explicit TUpdateConfig(TDM_Config *config = nullptr);

    // Func_UpdateConfigInfo with aJsonStr "" and aFlag "9": true only for the reply "1".
    // Any other reply is false without a log line; a transport or SOAP failure is false
    // with a log line.
    bool UpdateConfigTime();

    // The limits of the call (tests shorten them).
    Soap::CallOptions &options() { return m_options; }
    QString url() const { return m_url; }

private:
    QString m_url;
    Soap::CallOptions m_options;
};
