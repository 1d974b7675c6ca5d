#include "ModalForm.h"

#include <QApplication>
#include <QDialog>

int ModalForm::Exec(QDialog *form, QWidget *owner)
{
    if (!form)
        return QDialog::Rejected;
    // A form opened from another modal form waits on top of that one, not beside it.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal == form)
        modal = nullptr;
    QWidget *parent = modal ? modal : form->parentWidget() ? form->parentWidget() : owner;
    if (parent && form->parentWidget() != parent)
        form->setParent(parent, form->windowFlags());
    form->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return form->exec();
}
