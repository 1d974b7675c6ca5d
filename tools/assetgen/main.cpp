// Draws the program folder's pictures and synthesises its sounds, so that every asset the
// programs load is our own. Run with the assets folder as argument (offscreen is fine):
//   QT_QPA_PLATFORM=offscreen orvo_assetgen assets
// Output: Image/*.jpg|bmp, AlarmSound/*.wav, Sounds/*.wav (the built-in success and
// failure sounds compiled into the core library).
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Sample rate in Hz shared by every sound; 22050 samples make one second.
constexpr int kRate = 22050;

// ---------------------------------------------------------------- sounds
struct Tone {
    double freq;       // Hz at the start
    double freqEnd;    // Hz at the end (sweep); same as freq for a steady tone
    // Duration; multiplied by kRate and truncated, it gives the tone's sample count.
    double seconds;
    double volume;     // 0..1
    bool square;       // a softened square instead of a sine
};

// Concatenates the tones into one 16-bit mono PCM stream and wraps it in a 44-byte RIFF/WAVE
// header. Each tone restarts its phase at 0 and fades in and out, so a joint between tones lands
// near zero amplitude. A tone with volume 0 adds only silent samples.
QByteArray synth(const QList<Tone> &tones)
{
    QList<qint16> samples;
    for (const Tone &t : tones) {
        const int n = int(t.seconds * kRate);
        // The fade is kRate / 200 = 110 samples, about 5 ms, but never more than a quarter of the
        // tone, so very short tones still get both a rise and a fall.
        const int fade = qMin(n / 4, kRate / 200);  // 5 ms edges: no clicks
        double phase = 0.0;
        for (int i = 0; i < n; ++i) {
            // Linear sweep from freq to freqEnd across the tone's samples; for a steady tone both
            // terms are equal and f stays constant.
            const double f = t.freq + (t.freqEnd - t.freq) * i / n;
            // Accumulating the phase sample by sample, instead of computing f times time, keeps a
            // sweep continuous with no jumps in the waveform.
            phase += 2.0 * M_PI * f / kRate;
            double v = std::sin(phase);
            if (t.square)  // a few odd harmonics: a buzzer, not a harsh square
                v = v + std::sin(3 * phase) / 3 + std::sin(5 * phase) / 5;
            // Envelope: rises from 0 to 1 over the first fade samples and falls back towards 0
            // over the last ones; it stays 1 in between.
            double env = 1.0;
            if (fade > 0 && i < fade)
                env = double(i) / fade;
            else if (fade > 0 && i > n - fade)
                env = double(n - i) / fade;
            // The 0.8 headroom and the clamp to -1..1 keep the odd-harmonic buzzer inside range,
            // so times 32767 always fits a qint16.
            samples.append(qint16(qBound(-1.0, v * t.volume * env * 0.8, 1.0) * 32767));
        }
    }
    // Two bytes per sample. Example: the siren is two 0.5 s tones, 2 × 11025 = 22050 samples, so
    // 44100 data bytes.
    const quint32 dataSize = quint32(samples.size() * 2);
    QByteArray wave;
    auto put32 = [&wave](quint32 v) { char b[4]; qToLittleEndian(v, b); wave.append(b, 4); };
    auto put16 = [&wave](quint16 v) { char b[2]; qToLittleEndian(v, b); wave.append(b, 2); };
    wave.append("RIFF", 4);
    // RIFF chunk size is the file size minus 8: the 36 header bytes after this field plus the
    // data. For the siren that is 44136.
    put32(36 + dataSize);
    wave.append("WAVEfmt ", 8);
    // Size of the fmt chunk body that follows (format, channels, rate, byte rate, block align,
    // bits).
    put32(16);
    put16(1);            // PCM
    put16(1);            // mono
    put32(kRate);
    // Byte rate = rate × block align; 22050 × 2 = 44100.
    put32(kRate * 2);    // bytes per second
    put16(2);            // block align
    put16(16);           // bits per sample
    wave.append("data", 4);
    put32(dataSize);
    // Each sample is written as its two's-complement bit pattern in little-endian order.
    for (qint16 s : samples)
        put16(quint16(s));
    return wave;
}

// ---------------------------------------------------------------- pictures
const QColor kNavy(18, 52, 110);
const QColor kBlue(40, 110, 190);
const QColor kSky(190, 220, 245);

// Pixel-sized, by default bold, font of one CJK-capable family, used for every text drawn here.
QFont font(int pixels, bool bold = true)
{
    QFont f(u"WenQuanYi Micro Hei"_s);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Fills r with a vertical gradient, top colour on the top edge fading to bottom on the bottom
// edge.
void gradient(QPainter &p, const QRect &r, const QColor &top, const QColor &bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
}

// The emblem: a shield with a tick, the program's mark on every large picture.
void emblem(QPainter &p, const QPointF &c, double size, const QColor &fill)
{
    QPainterPath shield;
    shield.moveTo(c.x(), c.y() - size / 2);
    shield.lineTo(c.x() + size * 0.42, c.y() - size * 0.32);
    shield.cubicTo(c.x() + size * 0.42, c.y() + size * 0.1, c.x() + size * 0.2, c.y() + size * 0.38,
                   c.x(), c.y() + size / 2);
    shield.cubicTo(c.x() - size * 0.2, c.y() + size * 0.38, c.x() - size * 0.42, c.y() + size * 0.1,
                   c.x() - size * 0.42, c.y() - size * 0.32);
    shield.closeSubpath();
    p.setPen(QPen(Qt::white, size / 18));
    p.setBrush(fill);
    p.drawPath(shield);
    QPainterPath tick;
    tick.moveTo(c.x() - size * 0.2, c.y());
    tick.lineTo(c.x() - size * 0.04, c.y() + size * 0.16);
    tick.lineTo(c.x() + size * 0.22, c.y() - size * 0.16);
    p.setPen(QPen(Qt::white, size / 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

// Thin lines every 24 px, starting on r's left and top edges; the loops stop before the right and
// bottom edges.
void subtleGrid(QPainter &p, const QRect &r, const QColor &c)
{
    p.setPen(QPen(c, 1));
    for (int x = r.left(); x < r.right(); x += 24)
        p.drawLine(x, r.top(), x, r.bottom());
    for (int y = r.top(); y < r.bottom(); y += 24)
        p.drawLine(r.left(), y, r.right(), y);
}

// Makes a w × h opaque picture cleared to white, turns on antialiasing for shapes and text, and
// lets draw paint over the whole rectangle.
QImage canvas(int w, int h, const std::function<void(QPainter &, const QRect &)> &draw)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p, img.rect());
    return img;
}

// A large splash (start-up, login, about): navy gradient, emblem and the program's name.
QImage splash(int w, int h, const QString &subtitle, bool leaveFormArea)
{
    // The lambda captures by reference; that is safe because canvas calls it before returning.
    return canvas(w, h, [&](QPainter &p, const QRect &r) {
        gradient(p, r, kNavy, kBlue);
        subtleGrid(p, r, QColor(255, 255, 255, 18));
        // Height of the band that holds emblem and titles: two fifths when a form panel follows
        // below, else three fifths. Example: the login picture, 374 high, gets 374 × 2 / 5 = 149,
        // so the emblem centre sits at 80.5 and the panel starts at 155.
        const int bandH = leaveFormArea ? h * 2 / 5 : h * 3 / 5;
        // The emblem sits at x 70 with size 72, left of the text, which starts at x 120.
        emblem(p, QPointF(70, bandH / 2.0 + 6), 72, QColor(230, 120, 30));
        p.setPen(Qt::white);
        p.setFont(font(30));
        // The title box ends 34 px above the band middle and the subtitle box starts 8 px below
        // it, so the two lines sit one above the other around the emblem's centre.
        p.drawText(QRect(120, bandH / 2 - 34, w - 130, 40), Qt::AlignLeft | Qt::AlignVCenter,
                   u"Orvo 安检身份核验系统"_s);
        p.setFont(font(14, false));
        p.setPen(kSky);
        p.drawText(QRect(122, bandH / 2 + 8, w - 130, 24), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
        if (leaveFormArea) {
            // A lighter panel where the login form places its controls.
            QRect panel(30, bandH + 6, w - 60, h - bandH - 30);
            p.setPen(QPen(QColor(255, 255, 255, 90), 1));
            p.setBrush(QColor(255, 255, 255, 40));
            p.drawRoundedRect(panel, 8, 8);
        }
    });
}

// A push-button face with centred white text. Hover uses lighter top and bottom shades of the same
// base colour than the normal state.
QImage button(int w, int h, const QString &text, const QColor &base, bool hover)
{
    return canvas(w, h, [&](QPainter &p, const QRect &r) {
        gradient(p, r, hover ? base.lighter(140) : base.lighter(115), hover ? base : base.darker(120));
        p.setPen(QPen(base.darker(160), 1));
        p.setBrush(Qt::NoBrush);
        // Shrinking by one pixel keeps the 1 px border inside the image on the right and bottom
        // edges.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(Qt::white);
        p.setFont(font(16));
        p.drawText(r, Qt::AlignCenter, text);
    });
}

// Pop-up backgrounds: a coloured header strip (where the title label sits) over a pale body.
QImage alarmBack(const QColor &tone)
{
    // A fixed 480 × 320 body fading from a pale tint to white, with a 30 px header strip and a 2
    // px border inset by one pixel.
    return canvas(480, 320, [&](QPainter &p, const QRect &r) {
        gradient(p, r, tone.lighter(190), Qt::white);
        gradient(p, QRect(0, 0, 480, 30), tone, tone.darker(130));
        p.setPen(QPen(tone.darker(150), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(1, 1, -2, -2));
    });
}

// 24 × 24 round close button with a white cross; hover switches the disc to a fixed red gradient
// whatever the tone.
QImage closeButton(const QColor &tone, bool hover)
{
    return canvas(24, 24, [&](QPainter &p, const QRect &r) {
        p.fillRect(r, tone.darker(130));
        QRadialGradient g(12, 12, 11);
        g.setColorAt(0, hover ? QColor(255, 90, 80) : tone.lighter(130));
        g.setColorAt(1, hover ? QColor(190, 30, 30) : tone.darker(110));
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(g);
        p.drawEllipse(QRectF(1.5, 1.5, 21, 21));
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(16, 16));
        p.drawLine(QPointF(16, 8), QPointF(8, 16));
    });
}

bool save(const QImage &img, const QString &path)
{
    // The format follows the path's extension: .bmp in any letter case gives BMP, anything else
    // JPG at quality 88.
    const bool bmp = path.endsWith(u".bmp"_s, Qt::CaseInsensitive);
    if (!img.save(path, bmp ? "BMP" : "JPG", 88)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool saveWave(const QByteArray &wave, const QString &path)
{
    QFile f(path);
    // A short write is treated like an open failure, so a truncated wave file counts as an error.
    if (!f.open(QIODevice::WriteOnly) || f.write(wave) != wave.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // A GUI application object is needed before any QFont or QPainter text work; the usage check
    // comes after it.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvo_assetgen <assets folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    // mkpath results are not checked; a folder that cannot be made shows up later as a failed
    // save.
    for (const char *sub : {"Image", "AlarmSound", "Sounds"})
        root.mkpath(QString::fromLatin1(sub));
    // The string ends in a slash, so file names below are appended directly.
    const QString img = root.filePath(u"Image/"_s);
    // Each save is combined with &=, so every asset is still attempted after an earlier failure
    // and the exit code is 1 if any failed.
    bool ok = true;

    ok &= save(splash(552, 374, u"系统初始化，请稍候..."_s, false), img + u"Init.jpg"_s);
    ok &= save(splash(552, 374, u"操作员登录"_s, true), img + u"Login.jpg"_s);
    ok &= save(splash(552, 330, u"关于本系统"_s, true), img + u"About.jpg"_s);
    ok &= save(button(90, 32, u"登 录"_s, kBlue, false), img + u"Login1.jpg"_s);
    ok &= save(button(90, 32, u"登 录"_s, kBlue, true), img + u"Login2.jpg"_s);
    ok &= save(button(90, 32, u"取 消"_s, QColor(110, 120, 135), false), img + u"Cancel1.jpg"_s);
    ok &= save(button(90, 32, u"取 消"_s, QColor(110, 120, 135), true), img + u"Cancel2.jpg"_s);

    // Main window: logo on the left of the title panel, the title strip behind the buttons.
    ok &= save(canvas(379, 63, [](QPainter &p, const QRect &r) {
        gradient(p, r, kNavy, kBlue);
        emblem(p, QPointF(32, 31.5), 46, QColor(230, 120, 30));
        p.setPen(Qt::white);
        p.setFont(font(24));
        p.drawText(QRect(64, 0, 315, 63), Qt::AlignLeft | Qt::AlignVCenter, u"Orvo 安检身份核验"_s);
    }), img + u"Logo.bmp"_s);
    // A 1024 × 63 strip whose gradient runs opposite to the logo's, blue at the top and navy at
    // the bottom.
    ok &= save(canvas(1024, 63, [](QPainter &p, const QRect &r) {
        gradient(p, r, kBlue, kNavy);
        subtleGrid(p, r, QColor(255, 255, 255, 14));
    }), img + u"Title.jpg"_s);

    ok &= save(alarmBack(QColor(200, 40, 40)), img + u"Alarm_Red.jpg"_s);
    ok &= save(alarmBack(QColor(225, 165, 20)), img + u"Alarm_Yellaw.jpg"_s);
    ok &= save(alarmBack(QColor(40, 100, 190)), img + u"Alarm_Blue.jpg"_s);
    ok &= save(closeButton(QColor(200, 40, 40), false), img + u"Alarm_Close_Red1.jpg"_s);
    ok &= save(closeButton(QColor(200, 40, 40), true), img + u"Alarm_Close_Red2.jpg"_s);
    ok &= save(closeButton(QColor(225, 165, 20), false), img + u"Alarm_Close_Yellaw1.jpg"_s);
    ok &= save(closeButton(QColor(225, 165, 20), true), img + u"Alarm_Close_Yellaw2.jpg"_s);
    ok &= save(closeButton(QColor(40, 100, 190), false), img + u"Alarm_Close_Blue1.jpg"_s);
    ok &= save(closeButton(QColor(40, 100, 190), true), img + u"Alarm_Close_Blue2.jpg"_s);

    // Stand-in for a missing photo: a grey silhouette, card photo proportions.
    ok &= save(canvas(102, 126, [](QPainter &p, const QRect &r) {
        p.fillRect(r, QColor(236, 238, 241));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(180, 186, 194));
        p.drawEllipse(QRectF(31, 18, 40, 46));
        p.drawRoundedRect(QRectF(14, 70, 74, 70), 30, 30);
        p.setPen(QColor(110, 116, 124));
        p.setFont(font(13));
        p.drawText(QRect(0, 100, 102, 22), Qt::AlignCenter, u"暂无照片"_s);
    }), img + u"NotPhoto.jpg"_s);

    // Card picture background of the collection form: a pale card face with the usual fields.
    ok &= save(canvas(428, 270, [](QPainter &p, const QRect &r) {
        gradient(p, r, QColor(238, 244, 250), QColor(214, 228, 242));
        subtleGrid(p, r, QColor(150, 180, 210, 40));
        p.setPen(QPen(QColor(120, 150, 185), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(r).adjusted(2, 2, -2, -2), 14, 14);
        p.setPen(QColor(90, 110, 140));
        p.setFont(font(14, false));
        const QList<QPair<QString, int>> fields = {
            {u"姓 名"_s, 30}, {u"性 别"_s, 62}, {u"出 生"_s, 94}, {u"住 址"_s, 126}};
        for (const auto &f : fields)
            p.drawText(QRect(22, f.second, 60, 22), Qt::AlignLeft | Qt::AlignVCenter, f.first);
        p.drawText(QRect(150, 62, 50, 22), Qt::AlignLeft | Qt::AlignVCenter, u"民 族"_s);
        p.drawText(QRect(22, 220, 140, 22), Qt::AlignLeft | Qt::AlignVCenter, u"公民身份号码"_s);
    }), img + u"RdzBack.jpg"_s);

    // Sounds: 16-bit mono PCM.
    ok &= saveWave(synth({{880, 880, 0.09, 0.6, false}, {1320, 1320, 0.14, 0.6, false}}),
                   root.filePath(u"Sounds/Success.wav"_s));
    // The middle tone has frequency 0 and volume 0, a 0.05 s gap of silence between the two buzzer
    // notes.
    ok &= saveWave(synth({{440, 440, 0.15, 0.5, true}, {0, 0, 0.05, 0, false},
                          {330, 330, 0.22, 0.5, true}}),
                   root.filePath(u"Sounds/Failure.wav"_s));
    // Alarms loop: a rising siren and a two-tone warble, each ending where it starts.
    ok &= saveWave(synth({{650, 1300, 0.5, 0.7, false}, {1300, 650, 0.5, 0.7, false}}),
                   root.filePath(u"AlarmSound/Alarm.wav"_s));
    // Four 0.25 s tones alternating 960 and 720 Hz; with the 5 ms fades each note starts and ends
    // at zero, so the loop restarts cleanly.
    ok &= saveWave(synth({{960, 960, 0.25, 0.6, false}, {720, 720, 0.25, 0.6, false},
                          {960, 960, 0.25, 0.6, false}, {720, 720, 0.25, 0.6, false}}),
                   root.filePath(u"AlarmSound/OtherAlarm.wav"_s));
    // 0 when every picture and sound was written, 1 when any failed; the usage error above returns
    // 2.
    return ok ? 0 : 1;
}
