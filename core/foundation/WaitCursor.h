// WaitCursor: the hourglass while the operator waits, restored on every way out. Only in the
// GUI thread of a widget application; anywhere else it does nothing.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QThread>

class WaitCursor
{
public:
    static bool onGuiThread()
    {
        return qobject_cast<QApplication *>(QCoreApplication::instance())
               && QThread::currentThread() == QCoreApplication::instance()->thread();
    }

    WaitCursor()
        : m_active(onGuiThread())
    {
        if (m_active)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() { restore(); }
    void restore()
    {
        if (m_active)
            QApplication::restoreOverrideCursor();
        m_active = false;
    }

private:
    bool m_active;
};
