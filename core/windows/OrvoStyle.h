// The application's one look: a style sheet set on the application object once, in main(),
// before the first window is created. It colours every form of the programs.
//
// A control that keeps its own look is marked with OptOut(): the dynamic property "tag" with
// the value OrvoStyle::OptOutTag (9999), the only opt-out the sheet knows. The sheet gives
// such controls a neutral rule of their own (no skin background, no skin border).
//
// The sheet paints the edits' backgrounds itself, so a colour put into an edit's palette never
// shows under it. Forms colour their edits (the tip colour for read-only ones) with
// SetEditColour(), which holds under the sheet and without it, and mark the fields that show
// aqua while they have the focus once, when they make them, with ColourOnFocus(). Never
// colour a control from its own focus events: a style sheet replaced while a combo box opens
// its list (which takes the focus from the box) ends the program in QComboBox::showPopup.
#pragma once

#include <QColor>
#include <QString>

class QApplication;
class QWidget;

namespace OrvoStyle {

constexpr int OptOutTag = 9999;

// The style sheet text.
QString StyleSheet();
// Puts the sheet on the application.
void Apply(QApplication *app);
// Marks a control as keeping its own look.
void OptOut(QWidget *widget);
bool IsOptedOut(const QWidget *widget);

// The background of an edit (QLineEdit, QPlainTextEdit, ...); an invalid colour gives it back
// its ordinary background.
void SetEditColour(QWidget *edit, const QColor &colour);
// The control shows FocusColour while it has the focus (an edit only while it is writable),
// through a rule of its own style sheet on the focus state: nothing is restyled when the focus
// moves. For edits, memos and combo boxes; call it once, when the form is made.
void ColourOnFocus(QWidget *control);
// The colour an edit shows now (FocusColour while a marked writable edit has the focus, else
// SetEditColour's, else its palette's base).
QColor EditColour(const QWidget *edit);

// The colours the forms use: an edit being typed in, and a read-only edit.
inline const QColor FocusColour{0, 255, 255};
QColor ReadOnlyColour();

} // namespace OrvoStyle
