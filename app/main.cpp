// Program start: the application is set up, the steering window is made (MovePlate
// refers to it from before its setup runs), and the event loop runs with the window
// shown. Closing the window ends the loop; the window is destroyed after it, which
// frees the world.
#include <QApplication>
#include <QByteArray>
#include <QIcon>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "steer/window/facsSteer.h"
#include "steer/window/translation.h"

namespace {

constexpr const char* kHint = "start it from a desktop session, or without one under xvfb-run";

// While the application connects to the display, its messages are held back: if the
// connection fails, one line says so instead of the platform's own report and abort.
struct THeldMessage {
    QtMsgType Type;
    QByteArray Category;
    QString Text;
};
std::vector<THeldMessage> held;
QtMessageHandler platformHandler = nullptr;

void HoldStartMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        const QByteArray display = qgetenv("DISPLAY");
        if (display.isEmpty())
            std::fprintf(stderr, "orvalis: no display to show the window on; %s\n", kHint);
        else
            std::fprintf(stderr, "orvalis: cannot open the display %s; %s\n", display.constData(), kHint);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    held.push_back({type, QByteArray(context.category ? context.category : "default"), text});
}

void ReleaseStartMessages() {
    qInstallMessageHandler(platformHandler);
    for (const THeldMessage& m : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.Category.constData());
        qt_message_output(m.Type, context, m.Text);
    }
    held.clear();
}

// A display platform is asked for (none named, or xcb or wayland; -platform before
// QT_QPA_PLATFORM) but no display is named in the environment.
bool NoDisplay(const std::string& platformOption) {
    const QByteArray platform = platformOption.empty() ? qgetenv("QT_QPA_PLATFORM") : QByteArray(platformOption.c_str());
    const bool needsDisplay = platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    return needsDisplay && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    const orvalis::app::TCommandLine line = orvalis::app::ReadCommandLine(argc, argv);
    if (line.Action == orvalis::app::TCommandLine::Answer) {
        std::fputs(line.Text.c_str(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (line.Action == orvalis::app::TCommandLine::Refuse) {
        std::fprintf(stderr, "%s\n", line.Text.c_str());
        return orvalis::app::kExitBadCommandLine;
    }
    if (NoDisplay(line.Platform)) {
        std::fprintf(stderr, "orvalis: no display to show the window on (DISPLAY is not set); %s\n", kHint);
        return EXIT_FAILURE;
    }

    platformHandler = qInstallMessageHandler(HoldStartMessages);
    // What is left of the command line are the toolkit's own options (-style, -reverse,
    // -platform, ...), which the application reads.
    QApplication application(argc, argv);
    ReleaseStartMessages();
    orvalis::UseGermanQtTexts();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/orvalis/icons/orvalis-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("orvalis"));

    new orvalis::TMovePlate;  // sets MovePlate first thing
    orvalis::MovePlate->show();
    orvalis::MovePlate->activateWindow();  // without a window manager nobody else does
    const int status = QApplication::exec();
    delete orvalis::MovePlate;
    return status;
}
