/*
 * Builds the fixed-size about box: a background picture covering the whole 552 by 330 window, with
 * five caption and value label pairs drawn over it. The values start as "-" and are filled in
 * showEvent from the data modules, so a later show picks up changed settings. The two site labels
 * are watched by eventFilter, and a release on either opens its trimmed text as an address through
 * TSysOper::OpenURL.
 */
#include "Frm_About.h"

#include "ConfigDataModule.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>

using namespace Qt::StringLiterals;

TFrm_About::TFrm_About(QWidget *parent, TDM_Main *main, TDM_Config *config)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      TDataModuleRefs(main, config)
{
    setWindowTitle(u"关于系统"_s);
    setFixedSize(552, 330);

    Img_About = new QLabel(this);
    Img_About->setGeometry(0, 0, 552, 330);
    Img_About->setScaledContents(true);
    // A missing or bad picture leaves the box plain, without a message.
    const QString exe = dm() ? dm()->ExePath : TSysOper::GetExePath();
    QPixmap picture;
    if (picture.load(exe + u"Image/About.jpg"_s))
        Img_About->setPixmap(picture);

    const QStringList captions = {u"软件版本："_s, u"客服电话："_s, u"客服QQ号："_s, u"公司网站："_s, u"客服网站："_s};
    // These are pointers to the member pointers, so the loop can store each new label in its
    // field; both lists must keep the same order, and captions.size() drives the loop.
    QList<QLabel **> values = {&Lb_Version, &Lb_ServTel, &Lb_ServQQ, &Lb_CompanyStie, &Lb_ServStie};
    for (int i = 0; i < captions.size(); ++i) {
        // Rows sit 30 pixels apart from 150: the fifth row starts at 150 + 4 * 30 = 270 and ends
        // at 294, inside the 330-high window.
        const int top = 150 + i * 30;
        auto *caption = new QLabel(captions.at(i), this);
        caption->setGeometry(90, top, 90, 24);
        caption->setStyleSheet(u"color: white;"_s);
        auto *value = new QLabel(u"-"_s, this);
        value->setGeometry(180, top, 320, 24);
        value->setStyleSheet(u"color: white;"_s);
        *values.at(i) = value;
    }
    // This relies on the loop above having set both site labels; moved before it, the loop would
    // dereference null pointers.
    for (QLabel *site : {Lb_CompanyStie, Lb_ServStie}) {
        site->setCursor(Qt::PointingHandCursor);
        site->installEventFilter(this);
    }
}

TFrm_About::~TFrm_About() = default;

void TFrm_About::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A missing module gives an empty label, which replaces the "-" placeholder.
    Lb_Version->setText(dm() ? dm()->Version : QString());
    TDM_Config *c = cfg();
    Lb_ServTel->setText(c ? c->ServiceTel : QString());
    Lb_ServQQ->setText(c ? c->ServiceQQ : QString());
    Lb_CompanyStie->setText(c ? c->CompanySite : QString());
    Lb_ServStie->setText(c ? c->ServiceSite : QString());
}

bool TFrm_About::eventFilter(QObject *watched, QEvent *event)
{
    // It acts on the release rather than the press and returns true, so the label does nothing
    // more with the click.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Lb_CompanyStie) {
            Lb_CompanyStieClick();
            return true;
        }
        if (watched == Lb_ServStie) {
            Lb_ServStieClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_About::Lb_CompanyStieClick()
{
    const QString url = Lb_CompanyStie->text().trimmed();
    // An empty site, for example with no config module, opens nothing.
    if (!url.isEmpty())
        TSysOper::OpenURL(this, url);
}

void TFrm_About::Lb_ServStieClick()
{
    const QString url = Lb_ServStie->text().trimmed();
    if (!url.isEmpty())
        TSysOper::OpenURL(this, url);
}
