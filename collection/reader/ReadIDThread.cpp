#include "ReadIDThread.h"

#include "CardReaderHS.h"
#include "CardReaderXZX.h"
#include "ConfigDataModule.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "ThreadConnection.h"
#include "ZARNPublic.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QSet>

#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QString errorText(const std::exception &e)
{
    return QString::fromLocal8Bit(e.what());
}

} // namespace

TReadIDThread::TReadIDThread(Win::HWND formHandle, std::shared_ptr<TCardInfo> card,
                             QObject *parent)
    : QThread(parent), m_form(formHandle), m_card(std::move(card))
{
    setObjectName(u"TReadIDThread"_s);
    TDM_Main *dm = TDM_Main::instance();
    TDM_Config *config = TDM_Config::instance();
    m_connectionSource = TThreadConnection::Source::fromMainModule();
    if (!m_card)
        m_card = std::make_shared<TCardInfo>();
    if (config) {
        m_port = config->PortNum;
        m_baud = config->ComBaud;
        m_interval = config->ReadInterval;
    }
    // The item is clamped at load; a module that never loaded it still polls sanely.
    if (m_interval < 100 || m_interval > 5000)
        m_interval = 200;
    m_readerType = dm ? dm->StationIdentity.ReaderType : QString();

    bool isNumber = false;
    const int type = m_readerType.toInt(&isNumber);
    bool created = isNumber;
    try {
        if (type == 1 && isNumber)
            m_reader = std::make_unique<THSICCardFunction>(m_port);
        else if (type == 3 && isNumber)
            m_reader = std::make_unique<TXZXIDCardFunction>(m_port);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"读卡线程出错,错误:"_s + errorText(e));
        created = false;
    } catch (...) {
        created = false;
    }
    if (!created)
        send(OrvoMsg::WM_READER_PORT_FAILED);

    connect(this, &QThread::finished, this, &TReadIDThread::onFinished, Qt::QueuedConnection);
    start();
}

TReadIDThread::~TReadIDThread()
{
    // The owner frees it once it has ended; wait() only covers QThread's own last steps
    // after finished.
    RequestStop();
    wait();
}

void TReadIDThread::RequestStop()
{
    m_stopAsked = true;
}

void TReadIDThread::onFinished()
{
    if (OnTerminate) {
        try {
            OnTerminate();
        } catch (...) {
        }
    }
}

void TReadIDThread::send(uint msg)
{
    Win::SendMessage(m_form, msg, 0, 0);
}

bool TReadIDThread::stopRequested() const
{
    return m_stopAsked || !TDM_Main::instance() || Win::BlockingSendsAborted();
}

void TReadIDThread::pause()
{
    // Sleep the polling interval, but notice a stop request at once: exit and restart do
    // not have to wait out a long interval.
    QDeadlineTimer deadline(m_interval);
    while (!deadline.hasExpired() && !stopRequested())
        QThread::msleep(qMin<qint64>(20, qMax<qint64>(1, deadline.remainingTime())));
}

void TReadIDThread::takePhoto()
{
    // Decoded here, shown by the form from the record: the picture never lags behind or
    // runs ahead of the card it belongs to.
    const QString file = m_card->PhotoFile;
    m_card->Photo = QImage();
    QString failure;
    if (file.isEmpty())
        failure = u"照片文件为空"_s;
    else if (!m_card->Photo.load(file))
        failure = u"无法加载照片文件"_s + file;
    if (!failure.isEmpty())
        TFileOper::WriteLog(u"读二代证信息失败,函数ReadIDCardInfo中错误:"_s + failure);
    if (!file.isEmpty() && QFile::exists(file))
        QFile::remove(file);
}

void TReadIDThread::readRound()
{
    if (m_reader->FindCard(m_port) != 1)
        return;
    send(OrvoMsg::WM_READER_READING);
    // Nothing of an earlier read may carry over into this one.
    m_card->Clear();
    if (m_reader->ReadCard(m_port, *m_card) == 1) {
        takePhoto();
        m_cardPending = true;
        if (Win::SendMessage(m_form, OrvoMsg::WM_CARD_READ, 0, 0) != CardPending)
            m_cardPending = false;
        // The card is being stored: the next one waits for it.
        while (m_cardPending && !stopRequested())
            QThread::msleep(5);
    } else {
        send(OrvoMsg::WM_CARD_READ_FAILED);
    }
}

void TReadIDThread::loopA()
{
    if (m_reader->OpenPort(m_port, m_baud) != 1) {
        send(OrvoMsg::WM_READER_PORT_FAILED);
        return;
    }
    while (!stopRequested()) {
        try {
            readRound();
        } catch (const std::exception &e) {
            TFileOper::WriteLog(u"读二代证信息失败,函数ReadIDCardInfo中错误:"_s + errorText(e));
            return;
        }
        pause();
    }
}

void TReadIDThread::loopB()
{
    TDM_Main *dm = TDM_Main::instance();
    if (!dm->ReaderReady) {
        send(OrvoMsg::WM_READER_PORT_FAILED);
        return;
    }
    while (!stopRequested()) {
        try {
            // A reader that does not open this round (unplugged) is tried again next round.
            if (m_reader->OpenPort(m_port, m_baud) == 1)
                readRound();
            m_reader->ClosePort(m_port);
        } catch (const std::exception &e) {
            TFileOper::WriteLog(u"读二代证信息失败,函数ReadIDCardInfo中错误:"_s + errorText(e));
            return;
        }
        pause();
    }
}

void TReadIDThread::run()
{
    TDM_Main *dm = TDM_Main::instance();
    // The region look-up of a read runs here, on a connection of this thread's own, closed
    // before the body counts as done.
    std::optional<TThreadConnection> connection;
    if (dm)
        connection.emplace(m_connectionSource);
    try {
        send(OrvoMsg::WM_READER_WAIT_CARD);
        if (m_readerType == u"1"_s && m_reader)
            loopA();
        else if (m_readerType == u"3"_s && m_reader)
            loopB();
        else if (m_readerType != u"1"_s && m_readerType != u"3"_s)
            TFileOper::WriteLog(u"未知读卡器类型:"_s + m_readerType);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"读卡线程出错,错误:"_s + errorText(e));
    } catch (...) {
        TFileOper::WriteLog(u"读卡线程出错,错误:未知错误"_s);
    }
    // Release the port and the kit here, before finished: a successor started from the
    // end-of-thread handler then never meets this reader on the same port.
    if (m_reader) {
        try {
            m_reader->ClosePort(m_port);
        } catch (...) {
        }
        m_reader.reset();
    }
    connection.reset();
    m_bodyDone = true;
}
