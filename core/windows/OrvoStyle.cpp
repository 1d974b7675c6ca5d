#include "OrvoStyle.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace OrvoStyle {

QString StyleSheet()
{
    // Only backgrounds, frames and buttons are skinned; text colours stay with the forms,
    // which use them for meaning (red errors, blue prompts).
    return uR"(
QDialog, QMainWindow, QWidget#Frm_Main { background-color: #e8eef7; }
QWidget#Pnl_Title { background-color: #1f4e8c; }
QWidget#Pnl_Login { background-color: #d5deeb; border-top: 1px solid #9fb1cc; }
QPushButton {
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfefe, stop:1 #d9e3f0);
    border: 1px solid #8ea3c2; border-radius: 3px; padding: 3px 10px; min-height: 20px;
}
QPushButton:hover { background-color: #eef4fc; border-color: #4f7cb8; }
QPushButton:pressed { background-color: #c9d7ea; }
QPushButton:disabled { color: #8a8a8a; background-color: #eceff3; }
QLineEdit, QComboBox, QPlainTextEdit, QTextEdit, QDateEdit, QSpinBox {
    border: 1px solid #9fb1cc; border-radius: 2px; padding: 1px 3px;
}
QLineEdit:focus, QComboBox:focus, QPlainTextEdit:focus, QTextEdit:focus { border-color: #4f7cb8; }
QGroupBox { border: 1px solid #9fb1cc; border-radius: 3px; margin-top: 10px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QHeaderView::section { background-color: #d5deeb; border: 0; border-right: 1px solid #9fb1cc;
                       border-bottom: 1px solid #9fb1cc; padding: 3px; }
QToolButton { border: 1px solid transparent; border-radius: 3px; }
QToolButton:hover { border-color: #8ea3c2; background-color: #eef4fc; }
*[tag="9999"] { background-color: transparent; border: none; }
QToolButton[tag="9999"] { color: white; font-weight: bold; }
QToolButton[tag="9999"]:hover { background-color: rgba(255, 255, 255, 40); border: none; }
QToolButton[tag="9999"]:pressed { background-color: rgba(0, 0, 0, 40); }
)"_s;
}

namespace {

// Draws the state indicators of radio buttons and check boxes in the application's own
// colours. The style draws them in the control's palette, which the sheet rewrites: a
// transparent background (the opt-out rule) takes away the unticked circle and box, a white
// text colour the tick on the white box.
class IndicatorStyle : public QProxyStyle
{
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (option && (element == PE_IndicatorRadioButton || element == PE_IndicatorCheckBox
                       || element == PE_IndicatorItemViewItemCheck)) {
            std::unique_ptr<QStyleOption> own(clone(element, option));
            const QPalette standard = QApplication::palette();
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Text,
                                                 QPalette::WindowText, QPalette::Button, QPalette::ButtonText})
                    own->palette.setColor(group, role, standard.color(group, role));
            }
            QProxyStyle::drawPrimitive(element, own.get(), painter, widget);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    static QStyleOption *clone(PrimitiveElement element, const QStyleOption *option)
    {
        if (element == PE_IndicatorItemViewItemCheck) {
            if (auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option))
                return new QStyleOptionViewItem(*item);
        }
        if (auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
            return new QStyleOptionButton(*button);
        return new QStyleOption(*option);
    }
};

} // namespace

void Apply(QApplication *app)
{
    if (!app)
        return;
    // The application takes ownership of the style.
    app->setStyle(new IndicatorStyle);
    app->setStyleSheet(StyleSheet());
}

void OptOut(QWidget *widget)
{
    if (widget)
        widget->setProperty("tag", OptOutTag);
}

bool IsOptedOut(const QWidget *widget)
{
    return widget && widget->property("tag").toInt() == OptOutTag;
}

namespace {

constexpr const char *EditColourProperty = "orvoEditColour";
constexpr const char *ColourOnFocusProperty = "orvoColourOnFocus";

// The Qt class a rule of the control's own sheet names: a type selector matches the control
// (and subclasses) but not the children of other kinds a combo box or a memo holds.
QString ruleType(const QWidget *control)
{
    for (const char *type : {"QComboBox", "QPlainTextEdit", "QTextEdit", "QAbstractSpinBox", "QLineEdit"}) {
        if (control->inherits(type))
            return QString::fromLatin1(type);
    }
    return u"QWidget"_s;
}

bool writable(const QWidget *control)
{
    if (auto *line = qobject_cast<const QLineEdit *>(control))
        return !line->isReadOnly();
    if (auto *memo = qobject_cast<const QPlainTextEdit *>(control))
        return !memo->isReadOnly();
    if (auto *text = qobject_cast<const QTextEdit *>(control))
        return !text->isReadOnly();
    return true;
}

// The control's own sheet from its colour and its focus mark. A read-only edit keeps its
// colour when it has the focus.
void applyOwnSheet(QWidget *control)
{
    const QString type = ruleType(control);
    const QVariant colour = control->property(EditColourProperty);
    QString sheet;
    if (colour.isValid())
        sheet += type + u" { background-color: "_s + colour.value<QColor>().name() + u"; }"_s;
    if (control->property(ColourOnFocusProperty).toBool()) {
        const bool hasReadOnlyState = type != u"QComboBox"_s && type != u"QWidget"_s;
        sheet += u' ' + type + (hasReadOnlyState ? u":focus:!read-only"_s : u":focus"_s)
                 + u" { background-color: "_s + FocusColour.name() + u"; }"_s;
    }
    if (control->styleSheet() != sheet)
        control->setStyleSheet(sheet);
}

} // namespace

void SetEditColour(QWidget *edit, const QColor &colour)
{
    if (!edit)
        return;
    // A style sheet of the edit's own wins over the application's; the palette serves a
    // program that runs without the sheet.
    QPalette palette = edit->palette();
    if (colour.isValid()) {
        edit->setProperty(EditColourProperty, colour);
        palette.setColor(QPalette::Base, colour);
    } else {
        edit->setProperty(EditColourProperty, QVariant());
        palette.setColor(QPalette::Base, edit->parentWidget() ? edit->parentWidget()->palette().color(QPalette::Base)
                                                               : QPalette().color(QPalette::Base));
    }
    applyOwnSheet(edit);
    edit->setPalette(palette);
}

void ColourOnFocus(QWidget *control)
{
    if (!control)
        return;
    control->setProperty(ColourOnFocusProperty, true);
    applyOwnSheet(control);
}

QColor EditColour(const QWidget *edit)
{
    if (!edit)
        return {};
    if (edit->property(ColourOnFocusProperty).toBool() && edit->hasFocus() && writable(edit))
        return FocusColour;
    const QVariant own = edit->property(EditColourProperty);
    return own.isValid() ? own.value<QColor>() : edit->palette().color(QPalette::Base);
}

QColor ReadOnlyColour()
{
    return QPalette().color(QPalette::ToolTipBase);
}

} // namespace OrvoStyle
