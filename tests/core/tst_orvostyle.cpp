// The application's look: radio buttons and check boxes show their state, ticked and
// unticked, under the application's sheet, with the opt-out mark (transparent background)
// and with a sheet of their own that turns their text white, enabled or not.
#include "OrvoStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Pixels of `image` inside `rect` that stand out from `ground` (or, with `other`, that differ
// from the same pixel of `other`).
int visiblePixels(const QImage &image, const QRect &rect, const QColor &ground, const QImage *other = nullptr)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor a = image.pixelColor(x, y);
            const QColor b = other ? other->pixelColor(x, y) : ground;
            if (qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) > 90)
                ++count;
        }
    }
    return count;
}

} // namespace

class TstOrvoStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OrvoStyle::Apply(qApp); }

    void indicatorsShowTheirState_data()
    {
        QTest::addColumn<bool>("radio");
        QTest::addColumn<QString>("look");
        QTest::addColumn<bool>("enabled");
        for (bool radio : {true, false}) {
            const char *kind = radio ? "radio" : "check";
            for (const QString &look : {u"plain"_s, u"opt-out"_s, u"white text"_s}) {
                QTest::addRow("%s, %s", kind, qPrintable(look)) << radio << look << true;
                QTest::addRow("%s, %s, disabled", kind, qPrintable(look)) << radio << look << false;
            }
        }
    }
    void indicatorsShowTheirState()
    {
        QFETCH(bool, radio);
        QFETCH(QString, look);
        QFETCH(bool, enabled);
        QDialog dialog;
        auto *layout = new QVBoxLayout(&dialog);
        QAbstractButton *button = radio ? static_cast<QAbstractButton *>(new QRadioButton(u"男"_s, &dialog))
                                        : new QCheckBox(u"是否显示"_s, &dialog);
        layout->addWidget(button);
        if (look == u"opt-out"_s)
            OrvoStyle::OptOut(button);
        else if (look == u"white text"_s)
            button->setStyleSheet(u"color: white;"_s);
        button->setEnabled(enabled);
        dialog.resize(200, 60);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QStyleOptionButton option;
        option.initFrom(button);
        const QRect indicator = button->style()
                                    ->subElementRect(radio ? QStyle::SE_RadioButtonIndicator
                                                           : QStyle::SE_CheckBoxIndicator,
                                                     &option, button)
                                    .translated(button->pos());
        QVERIFY(indicator.isValid());
        const QColor ground = dialog.grab().toImage().pixelColor(1, 1);

        button->setChecked(false);
        const QImage unticked = dialog.grab().toImage();
        button->setChecked(true);
        const QImage ticked = dialog.grab().toImage();
        // The empty circle or box is drawn; ticking it changes what it shows.
        QVERIFY2(visiblePixels(unticked, indicator, ground) >= 10,
                 qPrintable(u"unticked: %1 pixels"_s.arg(visiblePixels(unticked, indicator, ground))));
        QVERIFY2(visiblePixels(ticked, indicator, ground, &unticked) >= 6,
                 qPrintable(u"tick: %1 pixels"_s.arg(visiblePixels(ticked, indicator, ground, &unticked))));
    }
};

QTEST_MAIN(TstOrvoStyle)
#include "tst_orvostyle.moc"
