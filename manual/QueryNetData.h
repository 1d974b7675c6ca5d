// TFrm_QueryNetData: the wait panel of the resident-population query.
//
// Shown modally by the entry form, centred on it. Its timer fires once, about a second
// after the panel appeared, so the panel has painted "正在查询人员信息,请稍候..." before the
// query blocks the thread (up to the read time-out); then it runs the query into Person,
// sets Found and closes itself. GUI thread; created and freed around one query.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QTimer;
struct TLPersonInfo;

class TFrm_QueryNetData : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_QueryNetData(QWidget *parent = nullptr);

    TLPersonInfo *Person = nullptr; // not owned
    bool Found = false;

    // Runs the query of Person (a TQueryCKInterface with the data module's settings).
    bool RunQuery();

    // Delay of the timer in this process (tests shorten it); <= 0 restores 1000 ms.
    static void SetQueryDelayMs(int ms);

    QLabel *Pnl_Query = nullptr;
    QTimer *Timer_Query = nullptr;

private:
    void Timer_QueryTimer();
};
