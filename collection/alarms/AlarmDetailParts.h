// Parts the alarm detail forms (TFrm_AlarmPersonInfo, TFrm_NationAlarmInfo) and the alarm
// queries (TFrm_AlarmQuery, TFrm_AlarmNationQuery) share: the display texts of an alarm row,
// reading one row by alarm id, and the passenger panel "进站人员信息" with both photos.
//
// GUI thread; the look-ups run on the calling thread's connection of TDM_Main.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSqlRecord;
class QVBoxLayout;

namespace AlarmDetail {

// Code -> text conversions of the alarm forms.
QString nationName(const QString &code);     // T_CODE type "002"
QString regionName(const QString &code);     // with the 4- and 2-digit fallbacks
QString dateText(const QString &digits);     // 8 digits -> "yyyy-mm-dd", else ""
QString stampText(const QString &digits);    // 12/14 digits -> "yyyy-mm-dd hh:nn[:ss]", else ""

// A field of the row as text ("" when missing or NULL).
QString field(const QSqlRecord &row, const QString &name);

// The row of `table` with that alarm id (bound). False when there is none; a failing
// statement puts the driver's message into *error and returns false.
bool readAlarmRow(const QString &table, const QString &alarmId, QSqlRecord *row, QString *error);

// A read-only edit for the detail forms.
QLineEdit *readOnlyEdit(QWidget *parent);

// Shows the alarm photo (flag "0" card, "1" scene) in the label; a missing photo is
// replaced by Image/NotPhoto.jpg of the program folder, stretched, when that file exists.
void loadAlarmPhoto(QLabel *picture, const QString &alarmId, const QString &flag);

// The photo behaviour of the detail forms: a click toggles stretching, a double click opens
// the photo viewer. Installs itself on the label.
void makePhotoClickable(QLabel *picture);

} // namespace AlarmDetail

// The passenger as collected, with the card and the scene photo.
class TAlarmPassengerPanel : public QGroupBox
{
    Q_OBJECT
public:
    explicit TAlarmPassengerPanel(QWidget *parent = nullptr);

    // Fills every field from an alarm row (T_AlarmInfo or T_AlarmGWRY) and loads both photos.
    void fill(const QSqlRecord &row, const QString &alarmId);

    QLineEdit *Ed_PName = nullptr;
    QLineEdit *Ed_PCardNum = nullptr;
    QLineEdit *Ed_PSex = nullptr;
    QLineEdit *Ed_PNation = nullptr;
    QLineEdit *Ed_PBirthday = nullptr;
    QLineEdit *Ed_PRegion = nullptr;
    QPlainTextEdit *ME_PAddress = nullptr;
    QLineEdit *Ed_PInputTime = nullptr;
    QLabel *Img_Head = nullptr;
    QLabel *Img_Scene = nullptr;
};

// What both detail forms are built on: the alarm id, the passenger panel on top, "关 闭" at
// the bottom right, and the load on the first show (FormShow). Esc, Enter on "关 闭" and the
// close box close the form.
class TAlarmDetailForm : public QDialog
{
    Q_OBJECT
public:
    QString AlarmId;

    // Loads the alarm; run by the first show.
    virtual void FormShow() = 0;
    void Btn_CloseClick() { close(); }

    // A form of that kind for the alarm as a window of its own (not modal; deletes itself
    // when closed), as the alarm pop-ups open it.
    template <typename Form>
    static Form *ShowWindow(const QString &alarmId)
    {
        auto *form = new Form;
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->AlarmId = alarmId;
        form->show();
        form->raise();
        form->activateWindow();
        return form;
    }

    TAlarmPassengerPanel *Pnl_Person = nullptr;   // the passenger and both photos
    QPushButton *Btn_Close = nullptr;

protected:
    explicit TAlarmDetailForm(QWidget *parent);
    QVBoxLayout *formLayout() const { return m_layout; }
    // The button row at the bottom: `before` left of "关 闭". Call last in the constructor.
    void addButtonRow(const QList<QPushButton *> &before);
    void showEvent(QShowEvent *event) override;

private:
    QVBoxLayout *m_layout = nullptr;
    bool m_shownOnce = false;
};
