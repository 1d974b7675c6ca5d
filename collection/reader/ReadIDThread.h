// TReadIDThread: polls the card reader while collection runs and reports every step to the
// collection form with the reader messages of core/foundation/OrvoMessages.h.
//
// Usage (GUI thread, by the collection form only, which owns it):
//     m_reader = std::make_unique<TReadIDThread>(formHandle, card);  // starts at once
//     m_reader->OnTerminate = [..] { ... };                           // runs on the GUI thread
// RequestStop() ends it after the round in progress (and the message being handled); so
// does Win::AbortBlockingSends(). It runs until then, or until the reader fails. The owner
// frees it once it has ended (not from OnTerminate) and, at the exit, stops it, releases its
// blocked sends and waits a bounded time (TFrm_PersonCollect::StopReader). The thread never
// touches the form's state in the data module (IsReading, ReaderRunning): the form keeps it.
//
// Every message is sent synchronously: the thread waits while the form handles it. A form
// that answers WM_CARD_READ with CardPending stores the card on a thread of its own; the
// reader then waits for CardDone() (or a stop) before it reads on, so storing and comparing
// a person still pauses the polling and a second card waits for the first. The card photo travels in the card
// record as an image (TCardInfo::Photo), decoded on this thread before WM_CARD_READ goes
// out; the form shows it from there. A read never hands on the photo of an earlier one.
//
// The reader is created on the GUI thread (kit "3" may show its option boxes) and then
// used, closed and freed on the reader thread. By the time QThread::finished is emitted the
// port is closed and the kit library unloaded, so a successor may open the same port from
// OnTerminate (or later) without two readers ever sharing it.
//
// The thread has its own database connection (a TThreadConnection of run()) for the
// region look-up of a card read; the GUI keeps the main connection to itself.
#pragma once

#include "CardInfo.h"
#include "ThreadConnection.h"
#include "WinMessage.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class TReadIDThread : public QThread
{
    Q_OBJECT
public:
    // formHandle: the collection form's message window; card: the record the reader fills
    // (shared with the form, which reads it only while handling WM_CARD_READ). Creates the
    // reader for TStationIdentity::ReaderType and starts the thread.
    TReadIDThread(Win::HWND formHandle, std::shared_ptr<TCardInfo> card, QObject *parent = nullptr);
    // Asks the thread to stop and waits for it: the owner frees it only once it has ended.
    ~TReadIDThread() override;

    // The end-of-thread handler: runs on the GUI thread after the body (and the port, the
    // kit and the thread's connection) are done.
    std::function<void()> OnTerminate;

    // The form's answer to WM_CARD_READ when the card's storing goes on after the message:
    // the reader waits for CardDone() before its next round.
    static constexpr Win::LRESULT CardPending = 1;
    // Any thread: the card handed on with CardPending is answered.
    void CardDone() { m_cardPending = false; }

    // Any thread: stop after the round in progress. Does not wait.
    void RequestStop();
    bool StopAsked() const { return m_stopAsked; }

    // Whether the body is still running (the port open, the kit loaded).
    bool BodyRunning() const { return !m_bodyDone; }

protected:
    void run() override;

private:
    void onFinished();
    void send(uint msg);
    bool stopRequested() const;
    void pause();
    // One find-and-read of loops A and B.
    void readRound();
    void takePhoto();
    void loopA();
    void loopB();

    Win::HWND m_form;
    std::shared_ptr<TCardInfo> m_card;
    std::unique_ptr<TIdCard> m_reader;
    QString m_readerType;
    int m_port = 0;
    int m_baud = 0;
    int m_interval = 200;
    TThreadConnection::Source m_connectionSource; // copied at construction
    std::atomic<bool> m_bodyDone{false};
    std::atomic<bool> m_stopAsked{false};
    std::atomic<bool> m_cardPending{false};
};
