/*
 * Reports which folder a modal file dialog opens on: a 50 ms timer started before open() fires
 * inside the dialog's own modal loop, reads the dialog's directory and rejects it, so open()
 * returns.
 */
#include "FileDialogProbe.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace OrvoTest {

QString folderOfFileDialog(const std::function<void()> &open)
{
    QString folder = u"<no dialog>"_s;
    QTimer poll;
    int tries = 0;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            folder = dialog->directory().absolutePath();
            dialog->reject();
            poll.stop();
        } else if (++tries > 100) {
            // After 100 empty polls, about five seconds, polling ends and the default result
            // stays.
            poll.stop();
        }
    });
    poll.start();
    open();
    poll.stop();
    return folder;
}

} // namespace OrvoTest
