// orvo-card: places a card on the simulated readers and takes it off again.
//
//   orvo-card place <number or name>       a card of the demo set
//   orvo-card place --name 张三 --id 110101199001010011 [--sex 男] [--nation 汉]
//                   [--birth 19900101] [--address ...] [--office ...]
//                   [--validfrom 20200101] [--validto 20300101|长期] [--photo file]
//   orvo-card remove
//   orvo-card list
// --carddir <folder> chooses the card folder; default ORVO_SIMKIT_CARDDIR, else
// Lib/SimCard/ of the program folder this tool lies in (where the kits look).
// The demo persons are fictional; their photos are drawn here.
#include <QColor>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// One card's fields, all held as text exactly as they are written to card.txt; dates are yyyyMMdd
// strings and validTo may be 长期.
struct Card
{
    QString name, id, sex, nation, birth, address, office, validFrom, validTo;
};

const QList<Card> &demoSet()
{
    // Built once on first use and shared by list and the lookup in main; each number has 18
    // characters.
    static const QList<Card> cards = {
        {u"张伟"_s, u"110101198001010010"_s, u"男"_s, u"汉"_s, u"19800101"_s,
         u"北京市东城区东华门大街12号院3号楼2单元401号"_s, u"北京市公安局东城分局"_s, u"20150312"_s, u"20350312"_s},
        {u"李娜"_s, u"11010519920315002X"_s, u"女"_s, u"汉"_s, u"19920315"_s,
         u"北京市朝阳区建国路88号9号楼1502号"_s, u"北京市公安局朝阳分局"_s, u"20190601"_s, u"20390601"_s},
        {u"王强"_s, u"440306197508080039"_s, u"男"_s, u"汉"_s, u"19750808"_s,
         u"广东省深圳市宝安区新安街道建安一路16号"_s, u"深圳市公安局宝安分局"_s, u"20210810"_s, u"长期"_s},
        {u"刘芳"_s, u"320102198811200049"_s, u"女"_s, u"汉"_s, u"19881120"_s,
         u"江苏省南京市玄武区中山路128号5幢302室"_s, u"南京市公安局玄武分局"_s, u"20161120"_s, u"20361120"_s},
        {u"陈明"_s, u"510107199506060053"_s, u"男"_s, u"汉"_s, u"19950606"_s,
         u"四川省成都市武侯区人民南路四段27号附7号"_s, u"成都市公安局武侯区分局"_s, u"20230701"_s, u"20430701"_s},
        {u"赵敏"_s, u"650102197002140068"_s, u"女"_s, u"汉"_s, u"19700214"_s,
         u"新疆乌鲁木齐市天山区解放南路56号"_s, u"乌鲁木齐市公安局天山区分局"_s, u"20180214"_s, u"长期"_s},
    };
    return cards;
}

void say(const QString &text)
{
    QTextStream(stdout) << text << Qt::endl;
}

// Prints to stderr and returns 1, so main can return fail(...) directly as its exit code.
int fail(const QString &text)
{
    QTextStream(stderr) << text << Qt::endl;
    return 1;
}

// A portrait-like picture of the card's size: plain background, a coloured head and
// shoulders, the name underneath.
QImage drawPhoto(const Card &card)
{
    // Same 102 × 126 size as the program's missing-photo picture.
    QImage image(102, 126, QImage::Format_RGB888);
    image.fill(QColor(235, 240, 248));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const bool male = card.sex.startsWith(u"男"_s);
    // The clothing hue is the hash modulo 360, so cards with different numbers usually get
    // different colours.
    const uint hash = qHash(card.id);
    const QColor cloth = QColor::fromHsv(int(hash % 360), 120, male ? 110 : 170);
    const QColor skin(232, 196, 164);
    const QColor hair = male ? QColor(40, 35, 30) : QColor(60, 40, 30);

    QPainterPath shoulders;
    shoulders.moveTo(8, 110);
    shoulders.cubicTo(12, 80, 34, 76, 51, 76);
    shoulders.cubicTo(68, 76, 90, 80, 94, 110);
    shoulders.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(cloth);
    p.drawPath(shoulders);
    p.setBrush(skin);
    p.drawRect(44, 62, 14, 16);
    // Long hair is drawn before the face so the face covers its middle; only sexes not starting
    // with 男 get it.
    if (!male) {
        p.setBrush(hair);
        p.drawRoundedRect(28, 20, 46, 58, 18, 18);
    }
    p.setBrush(skin);
    p.drawEllipse(QRectF(31, 22, 40, 48));
    p.setBrush(hair);
    // Qt angles are in sixteenths of a degree: 0 to 180 × 16 is the upper half of the ellipse, a
    // hair cap over the forehead.
    p.drawChord(QRectF(30, 18, 42, 30), 0, 180 * 16);
    p.setBrush(QColor(50, 50, 60));
    p.drawEllipse(QRectF(41, 42, 4, 3));
    p.drawEllipse(QRectF(57, 42, 4, 3));

    // The white name strip covers the bottom 16 px, where the shoulder shape ends at y 110.
    p.fillRect(0, 110, 102, 16, QColor(255, 255, 255));
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QRect(0, 110, 102, 16), Qt::AlignCenter, card.name);
    return image;
}

// ORVO_SIMKIT_CARDDIR wins when set and not empty; otherwise Lib/SimCard next to this executable.
QString defaultCardFolder()
{
    const QString env = qEnvironmentVariable("ORVO_SIMKIT_CARDDIR");
    if (!env.isEmpty())
        return env;
    return QCoreApplication::applicationDirPath() + u"/Lib/SimCard"_s;
}

bool removeCard(QDir dir)
{
    bool ok = true;
    // Only these four files are touched. A missing file or folder counts as success; the remove
    // call comes first in the expression so each file is still tried after an earlier failure.
    for (const QString &name : {u"card.txt"_s, u"photo.bmp"_s, u"wz.txt"_s, u"record.bin"_s}) {
        if (dir.exists(name))
            ok = dir.remove(name) && ok;
    }
    return ok;
}

bool placeCard(QDir dir, const Card &card, const QString &photoFile, QString *error)
{
    // mkpath(".") creates the card folder itself and any missing parents.
    if (!dir.mkpath(u"."_s)) {
        *error = u"cannot create the card folder "_s + dir.path();
        return false;
    }
    // Clears the previous card first; its result is not checked, and a leftover file only matters
    // if it is not rewritten below.
    removeCard(dir);
    // Without --photo the portrait is drawn; a given file that Qt cannot read gives a null image
    // and the error below.
    QImage photo = photoFile.isEmpty() ? drawPhoto(card) : QImage(photoFile);
    if (photo.isNull()) {
        *error = u"cannot read the photo "_s + photoFile;
        return false;
    }
    // Conversion to 24-bit RGB means the BMP has no alpha channel whatever the source format was.
    photo = photo.convertToFormat(QImage::Format_RGB888);
    if (!photo.save(dir.filePath(u"photo.bmp"_s), "BMP")) {
        *error = u"cannot write the photo"_s;
        return false;
    }
    // The card file goes last and whole, so a polling kit never sees half a card.
    QSaveFile file(dir.filePath(u"card.txt"_s));
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Milliseconds since the epoch joined to the process id with a dash, so two placements in the
    // same millisecond from different processes still differ.
    const QString serial = QString::number(QDateTime::currentMSecsSinceEpoch()) + u'-'
                           + QString::number(QCoreApplication::applicationPid());
    // Written in this order, one key=value line each, UTF-8, each line ending in a newline.
    const QList<std::pair<QString, QString>> fields = {
        {u"serial"_s, serial},         {u"name"_s, card.name},       {u"sex"_s, card.sex},
        {u"nation"_s, card.nation},    {u"birth"_s, card.birth},     {u"address"_s, card.address},
        {u"id"_s, card.id},            {u"office"_s, card.office},   {u"validfrom"_s, card.validFrom},
        {u"validto"_s, card.validTo},
    };
    QByteArray text;
    for (const auto &[key, value] : fields)
        text += key.toUtf8() + '=' + value.toUtf8() + '\n';
    file.write(text);
    // commit renames the finished temporary file over card.txt; until then readers see either the
    // old file or none.
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Fills what was not typed from the number: birth date and sex, a ten-year validity.
void completeFromNumber(Card &card)
{
    // Characters 6 to 13 of an 18-character number are the birth date: 110101199001010011 gives
    // 19900101.
    if (card.birth.isEmpty() && card.id.size() == 18)
        card.birth = card.id.mid(6, 8);
    if (card.sex.isEmpty() && card.id.size() == 18)
        card.sex = card.id.at(16).digitValue() % 2 ? u"男"_s : u"女"_s;
    if (card.nation.isEmpty())
        card.nation = u"汉"_s;
    // The default validity starts one year before today.
    if (card.validFrom.isEmpty())
        card.validFrom = QDate::currentDate().addYears(-1).toString(u"yyyyMMdd"_s);
    // Ten years after validFrom; a typed validFrom that is not yyyyMMdd gives an invalid date, and
    // validTo stays empty.
    if (card.validTo.isEmpty())
        card.validTo = QDate::fromString(card.validFrom, u"yyyyMMdd"_s).addYears(10).toString(u"yyyyMMdd"_s);
}

void usage()
{
    say(u"usage: orvo-card [--carddir DIR] place <number|name>\n"
        "       orvo-card [--carddir DIR] place --name N --id ID [--sex 男|女] [--nation 汉] [--birth yyyyMMdd]\n"
        "                 [--address A] [--office O] [--validfrom yyyyMMdd] [--validto yyyyMMdd|长期] [--photo FILE]\n"
        "       orvo-card [--carddir DIR] remove\n"
        "       orvo-card list"_s);
}

} // namespace

int main(int argc, char *argv[])
{
    // Drawing text needs a font back end, never a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen when the application object is built, so the offscreen default must
    // be set before it.
    QGuiApplication app(argc, argv);

    QStringList args = app.arguments().mid(1);
    QString folder = defaultCardFolder();
    // --carddir may appear anywhere; removing it with its value leaves the command at index 0 and
    // its arguments after it.
    if (const qsizetype at = args.indexOf(u"--carddir"_s); at >= 0) {
        if (at + 1 >= args.size())
            return fail(u"--carddir needs a folder"_s);
        folder = args.at(at + 1);
        args.remove(at, 2);
    }
    const QDir dir(folder);
    const QString command = args.value(0);

    // list needs no card folder and ignores --carddir.
    if (command == u"list"_s) {
        for (const Card &c : demoSet())
            say(c.id + u"  "_s + c.name + u"  "_s + c.sex + u"  "_s + c.nation);
        return 0;
    }
    if (command == u"remove"_s) {
        if (!removeCard(dir))
            return fail(u"cannot take the card off in "_s + dir.path());
        say(u"card removed"_s);
        return 0;
    }
    // place needs at least a key or an option after it; without one it falls through to the usage
    // text.
    if (command != u"place"_s || args.size() < 2) {
        usage();
        // No command or --help is a normal exit 0; an unknown command or a bare place exits 2.
        return command.isEmpty() || command == u"--help"_s ? 0 : 2;
    }

    Card card;
    QString photo;
    // A first argument without "--" is a demo key; anything else starts the option list.
    if (!args.at(1).startsWith(u"--"_s)) {
        const QString key = args.at(1);
        bool found = false;
        for (const Card &c : demoSet()) {
            // A number matches regardless of letter case, so a final x finds X; the loop does not
            // stop, so the last match wins.
            if (c.id.compare(key, Qt::CaseInsensitive) == 0 || c.name == key) {
                card = c;
                found = true;
            }
        }
        if (!found)
            return fail(u"no demo card "_s + key + u" (see: orvo-card list)"_s);
    } else {
        // Maps each option to the field it fills; --photo fills the photo path instead of a card
        // field.
        const QHash<QString, QString *> options = {
            {u"--name"_s, &card.name},       {u"--id"_s, &card.id},           {u"--sex"_s, &card.sex},
            {u"--nation"_s, &card.nation},   {u"--birth"_s, &card.birth},     {u"--address"_s, &card.address},
            {u"--office"_s, &card.office},   {u"--validfrom"_s, &card.validFrom},
            {u"--validto"_s, &card.validTo}, {u"--photo"_s, &photo},
        };
        // Options are read as pairs from index 1; a repeated option overwrites the earlier value.
        for (qsizetype i = 1; i < args.size(); i += 2) {
            QString *slot = options.value(args.at(i));
            // An unknown option or one without a value stops the tool with exit 1.
            if (!slot || i + 1 >= args.size())
                return fail(u"unknown or incomplete option "_s + args.at(i));
            *slot = args.at(i + 1);
        }
        // Only typed cards are checked here; a demo card always has both.
        if (card.name.isEmpty() || card.id.isEmpty())
            return fail(u"--name and --id are needed"_s);
        // Derives only what was left empty; values given on the command line are kept.
        completeFromNumber(card);
    }

    QString error;
    if (!placeCard(dir, card, photo, &error))
        return fail(error);
    // The printed folder is absolute and cleaned, whatever form --carddir had.
    say(u"card placed: "_s + card.name + u' ' + card.id + u" in "_s + QDir::cleanPath(dir.absolutePath()));
    return 0;
}
