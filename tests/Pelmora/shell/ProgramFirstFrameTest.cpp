// What the X server shows of the main window before the program has drawn into it: the window colour of the
// chosen appearance, never black. The program is stopped, so it cannot draw, and its window mapped again:
// what appears then is what the server paints by itself, as on the first map at launch.

#include "ProgramTestSupport.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

using namespace pelmora::test;

namespace {

// The window's pixels as the server has them, as a binary PPM picture ("P6", width, height, 255, RGB).
struct WindowPicture {
    int width = 0;
    int height = 0;
    QByteArray rgb;
    QByteArray file;

    bool isNull() const { return width <= 0 || height <= 0 || rgb.size() < qsizetype(width) * height * 3; }
    // "#rrggbb"
    QString colourAt(int x, int y) const
    {
        const qsizetype at = (qsizetype(y) * width + x) * 3;
        return QStringLiteral("#%1%2%3")
            .arg(quint8(rgb[at]), 2, 16, QLatin1Char('0'))
            .arg(quint8(rgb[at + 1]), 2, 16, QLatin1Char('0'))
            .arg(quint8(rgb[at + 2]), 2, 16, QLatin1Char('0'));
    }
};

WindowPicture grabWindow(const QString& windowId)
{
    WindowPicture picture;
    const std::optional<QByteArray> ppm =
        runTool(QStringLiteral("import"), {QStringLiteral("-window"), windowId, QStringLiteral("-depth"),
                                           QStringLiteral("8"), QStringLiteral("ppm:-")});
    if (!ppm || !ppm->startsWith("P6"))
        return picture;
    // Three numbers after the magic, each followed by one white-space byte; the pixels follow the last.
    qsizetype at = 2;
    int numbers[3] = {0, 0, 0};
    for (int& number : numbers) {
        while (at < ppm->size() && QChar::isSpace(uchar(ppm->at(at))))
            ++at;
        while (at < ppm->size() && ppm->at(at) >= '0' && ppm->at(at) <= '9')
            number = number * 10 + (ppm->at(at++) - '0');
    }
    if (numbers[2] != 255)
        return picture;
    picture.width = numbers[0];
    picture.height = numbers[1];
    picture.rgb = ppm->mid(at + 1);
    picture.file = *ppm;
    return picture;
}

} // namespace

TEST(ProgramFirstFrame, TheServerPaintsTheWindowColourBeforeTheProgramDraws)
{
    struct Case {
        const char* appearance;
        QString window;
    };
    // The theme's window colour in each appearance.
    const Case cases[] = {{"light", QStringLiteral("#fefcf5")}, {"dark", QStringLiteral("#211f19")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appearance);
        ProgramHome home;
        home.writePreferences(QByteArray(R"({"appAppearance": ")") + c.appearance + "\"}");
        ProgramRun run(home.environment(), {});
        const std::optional<QString> window = findWindow(QStringLiteral("Pelmora"), run.pid());
        ASSERT_TRUE(window.has_value()) << run.standardError().constData();
        // Past the launch cover and the window manager's first answers.
        QThread::msleep(1500);

        ASSERT_EQ(::kill(pid_t(run.pid()), SIGSTOP), 0);
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("windowunmap"), QStringLiteral("--sync"), *window}));
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("windowmap"), QStringLiteral("--sync"), *window}));
        QThread::msleep(300);
        const WindowPicture picture = grabWindow(*window);
        ::kill(pid_t(run.pid()), SIGCONT);
        ASSERT_FALSE(picture.isNull());
        if (const char* folder = std::getenv("PELMORA_FIRST_FRAME_SHOTS")) {
            QFile shot(QString::fromUtf8(folder) + QStringLiteral("/first-frame-") + QString::fromUtf8(c.appearance) +
                       QStringLiteral(".ppm"));
            if (shot.open(QIODevice::WriteOnly))
                shot.write(picture.file);
        }
        // The middle and the four corners: the whole surface is the window colour.
        const int w = picture.width;
        const int h = picture.height;
        const int points[][2] = {{w / 2, h / 2}, {2, 2}, {w - 3, 2}, {2, h - 3}, {w - 3, h - 3}};
        for (const auto& point : points) {
            SCOPED_TRACE(::testing::Message() << point[0] << "," << point[1]);
            EXPECT_EQ(picture.colourAt(point[0], point[1]).toStdString(), c.window.toStdString());
        }
        EXPECT_EQ(run.signalAndWait(SIGTERM), 0) << run.standardError().constData();
    }
}
