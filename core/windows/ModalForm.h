// ModalForm: how every modal form of the station is shown, so that the alarm pop-ups stay
// usable whatever form is open.
//
// An application-modal form would block the pop-ups as well (they are windows of their own),
// and an alarm that cannot be closed or opened while 用户管理 or the lock is up is an alarm
// the operator cannot handle. So a form is modal to its owner's window hierarchy only: the
// main window (and the forms it opened) wait, the pop-ups do not.
//
//     TFrm_X form(owner);                     // owner: the window that opens it
//     ModalForm::Exec(&form);                 // like form.exec()
//
// GUI thread only. Message boxes (TVeskPublic) keep blocking the whole application for the
// moment they are asked, and so does the screen lock (ExecWholeProgram) for as long as it is
// up: a locked station must not show a passenger's details or take a handling in the name
// of the operator who left it.
#pragma once

class QDialog;
class QWidget;

namespace ModalForm {

// Shows the form modal to the innermost modal form already open, else to its owner (its
// parent widget, or `owner` when it has none), runs it and returns its result. Without any
// owner the form is application-modal.
int Exec(QDialog *form, QWidget *owner = nullptr);

// Shows the form modal to the whole program (every window waits: the alarm pop-ups, their
// details, forms opened beside it), placed over `owner` when it has no parent, runs it and
// returns its result. Windows that show up meanwhile still show but take no input either.
int ExecWholeProgram(QDialog *form, QWidget *owner = nullptr);

} // namespace ModalForm
