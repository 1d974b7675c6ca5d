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

int ModalForm::ExecWholeProgram(QDialog *form, QWidget *owner)
{
    if (!form)
        return QDialog::Rejected;
    // Kept over its owner, not over a modal form open beside it (a handling opened from an
    // alarm's details): it blocks that one too, and outlives it.
    if (!form->parentWidget() && owner)
        form->setParent(owner, form->windowFlags());
    form->setWindowModality(Qt::ApplicationModal);
    return form->exec();
}
