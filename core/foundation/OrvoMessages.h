// Window message numbers shared by the station program, its threads and the companion
// programs. They travel through the message layer (platform/WinMessage.h) with the same
// numbers the site's other programs use, so they must never change.
#pragma once

namespace OrvoMsg {

// Start-up thread -> start-up form.
constexpr unsigned WM_INIT_FETCH_CONFIG = 3044;
constexpr unsigned WM_INIT_CONFIG_DONE = 3054;
constexpr unsigned WM_INIT_DB_ERROR = 3055;
constexpr unsigned WM_INIT_CONNECT_DB = 3056;
constexpr unsigned WM_INIT_CHECK_VERSION = 3064;
constexpr unsigned WM_INIT_UPGRADE_ERROR = 3065;
constexpr unsigned WM_INIT_SUCCESS = 2134;
constexpr unsigned WM_INIT_ERROR = 2135;

// Alarm-polling thread -> main window.
constexpr unsigned WM_ALARM_NOTIFY = 4025;
constexpr unsigned WM_NATION_ALARM_NOTIFY = 4028;

// The main window's answer to an alarm notice it could not show now (its connection to the
// database is gone): the polling thread announces the same row again on its next cycle
// instead of counting it as announced.
constexpr long long ALARM_RETRY_LATER = -1;

// From a program outside this system -> main window.
constexpr unsigned WM_PEER_HEARTBEAT = 4024;
constexpr unsigned WM_PEER_HEARTBEAT_WPARAM = 4026;
constexpr unsigned WM_COLLECT_RELAY = 4027;

// Reader thread -> collection form.
constexpr unsigned WM_CARD_READ = 5135;
constexpr unsigned WM_READER_PORT_FAILED = 5136;
constexpr unsigned WM_CARD_READ_FAILED = 5137;
constexpr unsigned WM_CARD_INFO_FAILED = 5138;
constexpr unsigned WM_READER_WAIT_CARD = 5139;
constexpr unsigned WM_READER_READING = 5141;

// Main window -> collection form.
constexpr unsigned WM_COLLECT_COUNT_PENDING = 6135;
constexpr unsigned WM_COLLECT_RESTART_READER = 6141;
constexpr unsigned WM_COLLECT_REFRESH_LISTS = 6144;
constexpr unsigned WM_COLLECT_REFRESH_HIGHRISK = 6145;
// Our own: the main window asks the collection form, which owns the reader thread, to stop
// reading (admin, shift change, screen lock); none of the site's numbers serves that case.
constexpr unsigned WM_COLLECT_STOP_READER = 6190;

// Manual terminal <-> station program.
constexpr unsigned WM_MANUAL_REGISTER = 7024;
constexpr unsigned WM_MANUAL_REGISTER_WPARAM = 7025;
constexpr unsigned WM_MANUAL_REPLY = 10025;
constexpr unsigned WM_MANUAL_REPLY_WPARAM = 10026;

// A second start of a terminal -> the running one.
constexpr unsigned WM_BRING_TO_FRONT = 7026;

} // namespace OrvoMsg
